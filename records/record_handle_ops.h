// Handle operations shared by the record kinds: creation, copy and a lock
// that refuses handles too short for the record.
#pragma once

#include "host/suite_holder.h"
#include "platform/pf_suites.h"
#include "records/record_kind.h"

// Locks `h` when it is not null and holds at least `size` bytes; null otherwise
// (nothing stays locked then).
void* LockRecordHandle(const PF_HandleSuite2* handles, PF_Handle h, size_t size);

PF_Err NewRecordHandle(SuiteHolder& suites, const RecordKind& kind, PF_Handle* out_handle);
PF_Err CopyRecordHandle(SuiteHolder& suites, const RecordKind& kind, PF_Handle source, PF_Handle* out_handle);
