// The host's basic suite: acquire and release other suites by name and version.
#pragma once

#include "platform/ae_base.h"

enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x214E4F53 };  // '!NOS'

struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    A_Boolean (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    SPErr (*ReallocateBlock)(void* block, size_t new_size, void** new_block);
    SPErr (*Undefined)(void);
};
