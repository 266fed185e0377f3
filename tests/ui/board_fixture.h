// An effect instance driven in this process (so the test sees the effect's
// own declarations, saved suites and plug-in id) on a solid of a 1920 × 1080
// composition, and board commands run as an event runs them: on the array of
// the event, with the event's model and effect scope, the host taking the
// values flagged changed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/effect_edit_scope.h"
#include "controls/preferences.h"
#include "headless/command_params.h"
#include "headless/host.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "records/board_record.h"
#include "records/mix_record.h"
#include "ui/board_model.h"

// SetUp registers the effect with a new host and applies it to a solid, and TearDown checks what
// the test left behind, so a derived fixture that overrides either must call it. Between the two,
// the small helpers read and write the host's parameter streams directly. Run instead takes a
// command through a parameter array whose changes reach the streams only when it ends. Comparing
// Streams from before and after shows what a command touched.
class BoardInstance : public ::testing::Test {
public:
    void SetUp() override
    {
        host.Attach(&EffectMain, &PluginDataEntryFunction2);
        ASSERT_EQ(host.Register(), PF_Err_NONE);
        ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host.SetupEffect(), PF_Err_NONE);
        headless::Project& p = host.project();
        comp = p.NewComposition("Main", 1920, 1080, 24, 1, 4);
        solid = p.AddSolid(comp, "Solid 1", 1000, 500, {1, 1, 0, 0});
        p.effect().comp = comp;
        p.effect().layer = solid->id;
        // Tests start with Auto Solo off and turn it on themselves when they need it.
        SetAutoSolo(false);
    }
    void TearDown() override
    {
        // A stream or undo group left open fails the test here, even when its own checks passed.
        EXPECT_TRUE(host.streams().AllDisposed());
        EXPECT_EQ(host.utility().open_undo_groups, 0);
    }

    void SetAutoSolo(bool on)
    {
        SuiteHolder suites(host.in_data().pica_basicP);
        WritePreference(suites, PrefAutoSolo, on ? 1 : 0);
    }
    // ASSERT_TRUE returns only from this helper, so after a refused write the calling test still
    // runs on.
    void Set(A_long index, double value) { ASSERT_TRUE(host.params().SetNumber(index, value)) << index; }
    double Value(A_long index) { return host.params().StaticValue(index).v[0]; }
    template <class Record>
    void SetRecord(A_long index, const Record& record)
    {
        ASSERT_TRUE(host.params().SetArbitrary(index, &record, sizeof record)) << index;
    }
    template <class Record>
    Record RecordOf(A_long index)
    {
        // A null handle, or one smaller than the record, gives a record of zeros, not the record's
        // defaults.
        Record r{};
        PF_Handle h = host.params().StaticValue(index).arb;
        if (h && host.handles().Size(h) >= sizeof r) {
            std::memcpy(&r, host.handles().Lock(h), sizeof r);
            host.handles().Unlock(h);
        }
        return r;
    }
    BoardRecord Board() { return RecordOf<BoardRecord>(AssemblyBoard); }
    MixRecord Mix(A_long emitter) { return RecordOf<MixRecord>(EmitterParamIndex(emitter, EmitterSetParticles)); }

    // Runs `command(params, suites, model, scope)` as a board event does.
    template <class Command>
    void Run(Command command)
    {
        headless::CommandParams params(&host.params(), &host.in_data(), &host.undo());
        {
            // The inner block destroys the edit scope, then the model and the suites, before
            // TakeChanges hands the values to the host.
            SuiteHolder suites(host.in_data().pica_basicP);
            BoardModel model;
            BuildBoardModel(&host.in_data(), params.array(), &model, true);
            ScopedEffectEdit edit(&host.in_data(), suites);
            command(params.array(), suites, model, &edit.scope);
        }
        params.TakeChanges();
    }

    // Every stream as text: values, records' bytes, keyframes, expressions.
    std::vector<std::string> Streams()
    {
        std::vector<std::string> out;
        // Parameter 0 is the effect's input layer and is skipped, so parameter 3 is found at index
        // 2 of the result.
        for (int i = 1; i < host.params().count(); ++i) {
            const headless::ParamStream* p = host.params().param(i);
            std::string s;
            auto value = [&](const headless::ParamValue& v) {
                // to_string keeps six decimals: 1 and 1.0000001 give the same text.
                for (double c : v.v) s += std::to_string(c) + ",";
                if (v.arb && host.handles().IsLive(v.arb)) {
                    const auto* bytes = static_cast<const unsigned char*>(host.handles().Lock(v.arb));
                    for (size_t k = 0; k < host.handles().Size(v.arb); ++k) s += std::to_string(bytes[k]) + ".";
                    host.handles().Unlock(v.arb);
                }
            };
            value(host.params().StaticValue(i));
            for (const headless::ParamKeyframe& k : p->keys) {
                s += "@" + std::to_string(k.time) + ":";
                value(k.value);
            }
            // The closing sign records the enabled state, so switching an expression off shows
            // even when its text stays.
            s += "|" + p->expression + (p->expression_enabled ? "+" : "-");
            out.push_back(s);
        }
        return out;
    }

    headless::Host host;
    // Both stay null if an assertion in SetUp fails before they are assigned.
    headless::Composition* comp = nullptr;
    headless::Layer* solid = nullptr;
};
