// What the program knows of each register: the newer of read and written
// wins, a reset dates everything before it, and nothing is noted past 0xFF.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "chip/RegisterJournal.h"

using chip::RegisterJournal;

TEST(RegisterJournalTest, NewerValueWinsAndAResetDatesWhatCameBefore) {
  RegisterJournal j;
  EXPECT_FALSE(j.Get(0x11).Latest());
  j.RecordRead(0x11, std::array<std::uint8_t, 1>{0x01});
  j.RecordWrite(0x11, std::array<std::uint8_t, 1>{0x81});
  EXPECT_EQ(j.Get(0x11).read, 0x01);
  EXPECT_EQ(j.Get(0x11).written, 0x81);
  EXPECT_EQ(j.Get(0x11).Latest(), 0x81);
  j.RecordRead(0x11, std::array<std::uint8_t, 1>{0x80});
  EXPECT_EQ(j.Get(0x11).Latest(), 0x80);

  const auto before = j.Version();
  EXPECT_EQ(j.ResetStamp(), 0u);
  // A block that covers the reset register resets the chip too.
  j.RecordWrite(0x7E, std::array<std::uint8_t, 2>{0x00, 0x00});
  EXPECT_GT(j.Version(), before);
  EXPECT_GT(j.ResetStamp(), j.Get(0x11).readStamp);
  EXPECT_EQ(j.ResetStamp(), j.Get(0x7F).writeStamp);
}

TEST(RegisterJournalTest, BytesPastTheLastRegisterAreNotNoted) {
  RegisterJournal j;
  j.RecordWrite(0xFE, std::array<std::uint8_t, 4>{1, 2, 3, 4});
  EXPECT_EQ(j.Get(0xFE).written, 1);
  EXPECT_EQ(j.Get(0xFF).written, 2);
  EXPECT_FALSE(j.Get(0x00).written);  // no wrap to the first register
  EXPECT_FALSE(j.Get(0x01).written);
}

// Whoever shows the model is told of every kind of change, after the journal
// let go of its lock (a listener that reads the journal must not hang), and
// no more once it left.
TEST(RegisterJournalTest, ListenersAreToldOfEveryChangeWithoutTheLockHeld) {
  RegisterJournal journal;
  int told = 0;
  std::optional<std::uint8_t> seen;
  const auto id = journal.AddListener([&] {
    ++told;
    seen = journal.Known(0x20);
  });
  const std::array<std::uint8_t, 1> value{7};
  journal.RecordWrite(0x20, value);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(seen, 7);
  journal.RecordRead(0x00, value);
  journal.NoteInterrupt();
  journal.Forget();
  EXPECT_EQ(told, 4);
  EXPECT_EQ(seen, std::nullopt) << "told after the re-plug was noted";
  journal.Clear();
  EXPECT_EQ(told, 5);

  journal.RemoveListener(id);
  journal.RecordWrite(0x20, value);
  EXPECT_EQ(told, 5);
}

// What the journal says the chip holds after each sequence of events: a
// software reset (a write that reaches 0x7F) and a forget (a re-plug) make
// everything noted before them unknown, and only a later read or write makes
// a register known again; an interrupt forgets nothing.
TEST(RegisterJournalTest, ResetAndForgetRules) {
  enum class Op { kRead, kWrite, kReset, kForget, kInterrupt, kClear };
  struct Event {
    Op op;
    std::uint8_t reg = 0;
    std::vector<std::uint8_t> data = {};
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::uint8_t reg;
    std::optional<std::uint8_t> known;
  };
  const std::vector<Case> cases = {
      {"nothing noted", {}, 0x11, std::nullopt},
      {"read", {{Op::kRead, 0x11, {0x01}}}, 0x11, 0x01},
      {"written", {{Op::kWrite, 0x11, {0x81}}}, 0x11, 0x81},
      {"read, then written", {{Op::kRead, 0x11, {0x01}}, {Op::kWrite, 0x11, {0x81}}}, 0x11, 0x81},
      {"written, then read back otherwise", {{Op::kWrite, 0x11, {0x81}}, {Op::kRead, 0x11, {0x80}}}, 0x11, 0x80},
      {"written, then reset", {{Op::kWrite, 0x11, {0x81}}, {Op::kReset}}, 0x11, std::nullopt},
      {"read, then reset", {{Op::kRead, 0x11, {0x01}}, {Op::kReset}}, 0x11, std::nullopt},
      {"reset, then written", {{Op::kWrite, 0x11, {0x81}}, {Op::kReset}, {Op::kWrite, 0x11, {0x02}}}, 0x11, 0x02},
      {"reset, then read", {{Op::kReset}, {Op::kRead, 0x11, {0x03}}}, 0x11, 0x03},
      {"the reset register itself", {{Op::kReset}}, 0x7F, std::nullopt},
      {"a block written before the reset it ends with",
       {{Op::kWrite, 0x7E, {0x05, 0x00}}}, 0x7E, std::nullopt},
      {"written, then forgotten", {{Op::kWrite, 0x11, {0x81}}, {Op::kForget}}, 0x11, std::nullopt},
      {"forgotten, then written", {{Op::kForget}, {Op::kWrite, 0x11, {0x04}}}, 0x11, 0x04},
      {"forgotten after a reset, then read",
       {{Op::kReset}, {Op::kForget}, {Op::kRead, 0x11, {0x06}}}, 0x11, 0x06},
      {"an interrupt forgets nothing", {{Op::kWrite, 0x11, {0x81}}, {Op::kInterrupt}}, 0x11, 0x81},
      {"cleared", {{Op::kWrite, 0x11, {0x81}}, {Op::kClear}}, 0x11, std::nullopt},
      {"cleared, then written", {{Op::kReset}, {Op::kClear}, {Op::kWrite, 0x11, {0x07}}}, 0x11, 0x07},
  };
  for (const Case& c : cases) {
    RegisterJournal j;
    std::uint8_t reset = 0x00;
    for (const Event& e : c.events) {
      switch (e.op) {
        case Op::kRead: j.RecordRead(e.reg, e.data); break;
        case Op::kWrite: j.RecordWrite(e.reg, e.data); break;
        case Op::kReset: j.RecordWrite(0x7F, std::span<const std::uint8_t>(&reset, 1)); break;
        case Op::kForget: j.Forget(); break;
        case Op::kInterrupt: j.NoteInterrupt(); break;
        case Op::kClear: j.Clear(); break;
      }
    }
    EXPECT_EQ(j.Known(c.reg), c.known) << c.name;
  }

  // A forgotten value stays in the record (the register page greys it), and
  // only a cleared journal has no reset left to date anything.
  RegisterJournal j;
  j.RecordWrite(0x11, std::array<std::uint8_t, 1>{0x81});
  j.Forget();
  EXPECT_EQ(j.Get(0x11).written, 0x81);
  EXPECT_GT(j.ResetStamp(), j.Get(0x11).writeStamp);
  j.Clear();
  EXPECT_EQ(j.ResetStamp(), 0u);
  EXPECT_FALSE(j.Get(0x11).written);
}
