#include <QComboBox>

#include "chip/ChipAccess.h"
#include "link/CommandSet.h"
#include "link/LinkHost.h"
#include "platform/Messages.h"
#include "resources/dialogs/RoundPageDialog.h"
#include "tests/pages/PageBoardFixture.h"
#include "tests/pages/PageGestures.h"
#include "ui/CMyComboBox.h"
#include "ui/CMyRectButton.h"
#include "ui/CMyRoundButton.h"
#include "ui/CMyStaticFont.h"

using namespace dialogs;

// The LED board page on an identified simulated board.
class BoardPageTest : public PageBoardFixture {
 protected:
  // Waits until the board has carried out `count` register writes.
  std::vector<sim::DeliveredCommand> Writes(std::size_t count) {
    PumpUntil([&] { return Carried(16, 3).size() >= count; }, 3000);
    Pump(50);
    return Carried(16, 3);
  }
};

TEST_F(BoardPageTest, PendingBrightnessIsWrittenOnceAfterTheEffectControl) {
  for (int i = 0; i < 6; ++i) Board().g_ledBrightness[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 + i);
  Board().g_bBrightnessPending = 1;
  Board().g_pRoundPage->OnTimer(CRound::kBrightnessTimer);
  const auto writes = Writes(2);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].payload, (std::vector<std::uint8_t>{1, 0x5B, 0x14, 1, 4, 0, 0x00}));
  EXPECT_EQ(writes[1].payload, (std::vector<std::uint8_t>{1, 0x5B, 0x20, 6, 4, 0, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(board().Register(0x25), 15);
  EXPECT_EQ(Board().g_bBrightnessPending, 0);

  board().ClearDelivered();
  Board().g_pRoundPage->OnTimer(CRound::kBrightnessTimer);  // nothing changed: nothing written
  Pump(200);
  EXPECT_TRUE(Carried(16, 3).empty());
}

TEST_F(BoardPageTest, WritesNeedAnIdentifiedBoard) {
  g_bBoardMatched = 0;
  const std::uint8_t zero = 0;
  chip::WriteChipRegisters(0x14, std::span(&zero, 1));
  Board().g_bBrightnessPending = 1;
  Board().g_pRoundPage->OnTimer(CRound::kBrightnessTimer);
  Pump(200);
  EXPECT_TRUE(Carried(16, 3).empty());
  EXPECT_EQ(Board().g_bBrightnessPending, 1);  // kept, so the notice repeats
  EXPECT_GE(host->notConnected, 1);
}

TEST_F(BoardPageTest, AcknowledgedModeWriteIsFollowedByTheEffectControl) {
  CPage brightness;  // the dial exists: the relay goes to the LED board page
  Board().g_pBrightnessPage = &brightness;
  host->OnMessage(platform::Message{
      platform::kMsgRegisterWritten, 0,
      std::make_shared<const platform::BytesPayload>(std::vector<std::uint8_t>{1, 0x5B, 0x12, 2, 4, 0, 0, 0})});
  const auto writes = Writes(1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].payload, (std::vector<std::uint8_t>{1, 0x5B, 0x14, 1, 4, 0, 0x00}));

  board().ClearDelivered();  // a write of another register asks for nothing
  host->OnMessage(platform::Message{
      platform::kMsgRegisterWritten, 0,
      std::make_shared<const platform::BytesPayload>(std::vector<std::uint8_t>{1, 0x5B, 0x20, 1, 4, 0, 9})});
  Pump(200);
  EXPECT_TRUE(Carried(16, 3).empty());
  Board().g_pBrightnessPage = nullptr;
}

TEST_F(BoardPageTest, AddressAndSpeedCombos) {
  struct Case {
    int index;
    std::uint8_t address;
  };
  for (const Case& c : {Case{0, 0x58}, Case{1, 0x59}, Case{2, 0x5A}, Case{3, 0x5B}}) {
    board().ClearDelivered();
    Board().g_pRoundPage->AddressCombo()->setCurrentIndex(c.index);
    ASSERT_TRUE(PumpUntil([&] { return !Carried(64, 10).empty(); }, 2000)) << c.index;
    EXPECT_EQ(Carried(64, 10)[0].payload, std::vector<std::uint8_t>{c.address});
    EXPECT_EQ(g_i2cAddress.load(), c.address);
    EXPECT_EQ(board().ChipAddress(), c.address);
  }
  board().ClearDelivered();
  Board().g_pRoundPage->AddressCombo()->setCurrentIndex(3);  // not a new selection
  Pump(200);
  EXPECT_TRUE(Carried(64, 10).empty());

  Board().g_pRoundPage->SpeedCombo()->setCurrentIndex(1);
  EXPECT_EQ(g_i2cSpeed.load(), kI2cSpeed1M);
  Board().g_pRoundPage->SpeedCombo()->setCurrentIndex(0);
  EXPECT_EQ(g_i2cSpeed.load(), kI2cSpeed400K);
}

TEST_F(BoardPageTest, SwitchingToALargerBoardResetsOnlyTheLedsOfTheOldOne) {
  g_bBoardMatched = 0;
  Board().g_ledBrightness.fill(0x10);
  ASSERT_EQ(Board().g_ledCount, 6);
  Board().g_pRoundPage->SelectChipBoard(IDC_BOARD_QV6031);
  EXPECT_EQ(Board().g_ledCount, 16);
  EXPECT_EQ(Board().g_selectedBoardId, 0);
  EXPECT_EQ(Board().g_boardKind, kBoardKindSelected);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(Board().g_ledBrightness[static_cast<std::size_t>(i)], i < 6 ? 0xFF : 0x10) << "LED " << i;
  EXPECT_TRUE(Board().g_pRoundPage->SpeedCombo()->isHidden());
  Board().g_pRoundPage->SelectChipBoard(IDC_BOARD_QV6035);
  EXPECT_FALSE(Board().g_pRoundPage->SpeedCombo()->isHidden());  // only this board chooses the bus speed
}

class BoardPage128Test : public BoardPageTest {
 protected:
  std::uint8_t BoardId() const override { return 128; }
};

TEST_F(BoardPage128Test, SixteenLedBoardFoundThroughItsHiddenButtonWritesSixteenRegisters) {
  EXPECT_EQ(Board().g_selectedBoardId, 128);
  EXPECT_EQ(Board().g_ledCount, 16);
  // The board's chip is named where the other boards' buttons name theirs.
  auto* named = Board().g_pRoundPage->BoardButton(dialogs::IDC_BOARD_QV6034);
  EXPECT_TRUE(named->isVisible());
  EXPECT_EQ(named->text(), QStringLiteral("QV6034"));
  EXPECT_TRUE(named->Checked());
  uitest::GrabAndSave(host.get(), QStringLiteral("board_128_identified"));
  Board().g_bBrightnessPending = 1;
  Board().g_pRoundPage->OnTimer(CRound::kBrightnessTimer);
  const auto writes = Writes(2);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].payload[kI2cFirstRegister], 0x20);
  EXPECT_EQ(writes[1].payload[kI2cCount], 16);
  EXPECT_EQ(writes[1].payload.size(), 6u + 16u);
}

// A dial value after a quiet spell goes to the chip at once, without waiting
// for a tick; values within the next tick are gathered and the tick writes
// the last of them: never more than one write per tick, none lost.
TEST_F(BoardPageTest, AFirstDialChangeIsWrittenAtOnceAndLaterOnesByTheTick) {
  Settle();
  board().ClearDelivered();
  const auto reg = static_cast<std::uint8_t>(0x20 + Board().g_selectedLed);

  Board().g_currentBrightness = 77;
  QCoreApplication::sendPostedEvents();  // posted work only: no timer runs
  EXPECT_EQ(Board().g_ledBrightnessSent[static_cast<std::size_t>(Board().g_selectedLed)], 77) << "written without a tick";
  EXPECT_EQ(Board().g_bBrightnessPending, 0);
  EXPECT_TRUE(Board().g_pRoundPage->Timers().IsTimerArmed(CRound::kBrightnessTimer));

  Board().g_currentBrightness = 78;
  Board().g_currentBrightness = 79;
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Board().g_bBrightnessPending, 1) << "gathered for the tick";
  Board().g_pRoundPage->OnTimer(CRound::kBrightnessTimer);
  EXPECT_EQ(Board().g_bBrightnessPending, 0);

  ASSERT_TRUE(PumpUntil([&] { return board().Register(reg) == 79; }, 3000));
  std::vector<std::uint8_t> written;
  for (const auto& w : Carried(16, 3))
    if (w.payload.size() > 6 + static_cast<std::size_t>(Board().g_selectedLed) && w.payload[2] == 0x20)
      written.push_back(w.payload[6 + static_cast<std::size_t>(Board().g_selectedLed)]);
  EXPECT_EQ(written, (std::vector<std::uint8_t>{77, 79}));
}

// Nobody polls: once nothing waits to be handed on, no timer of the LED board
// page or of its sub-pages runs. A click, a dial value and a change of the
// chip model made elsewhere wake what they need, do what the ticks did, in the
// same order, and the timers rest again.
TEST_F(BoardPageTest, TimersRunOnlyWhileSomethingWaits) {
  const auto armed = [] {
    std::string names;
    for (const auto& [page, name] : {std::pair<CPage*, const char*>{Board().g_pRoundPage, "LED board "},
                                     {Board().g_pLayoutPage, "layout "},
                                     {Board().g_pBrightnessPage, "dial "},
                                     {Board().g_pFadeMode, "fade "},
                                     {Board().g_pBlinkMode, "blink "}})
      if (page && !page->Timers().ArmedTimers().empty()) names += name;
    return names;
  };
  ASSERT_TRUE(Board().g_pFadeMode && Board().g_pBlinkMode && Board().g_pBrightnessPage);
  ASSERT_TRUE(PumpUntil([&] { return armed().empty(); }, 3000)) << "still armed: " << armed();

  // A click on LED 3 after a value was typed for LED 0: the dial glides to
  // LED 3's value and the page writes the block at once; the dial's value
  // handed on to LED 3 by the next tick is written by the page's tick after
  // it, as before. Then all is quiet.
  gestures::TypeIntoDial(QStringLiteral("40"));
  ASSERT_TRUE(RegisterBecomes(0x20, 40));
  ASSERT_TRUE(PumpUntil([&] { return armed().empty(); }, 3000)) << "still armed: " << armed();
  board().ClearDelivered();
  const std::uint8_t led3 = Board().g_ledBrightness[3];
  gestures::Click(3);
  EXPECT_EQ(Board().g_selectedLed, 3);
  EXPECT_EQ(Board().g_currentBrightness, led3);
  ASSERT_TRUE(PumpUntil([&] { return armed().empty(); }, 3000)) << "still armed: " << armed();
  EXPECT_EQ(Board().g_dialDisplayed, led3) << "the knob glided to LED 3's value";
  Pump(50);
  const std::vector<std::uint8_t> leds(Board().g_ledBrightness.begin(), Board().g_ledBrightness.begin() + 6);
  EXPECT_EQ(leds[0], 40);
  const std::vector<RegisterWrite> twice{{0x14, {0x00}}, {0x20, leds}, {0x14, {0x00}}, {0x20, leds}};
  EXPECT_EQ(RegisterWrites(), twice);

  // The chip model moves by another way (the register page, a setup): the
  // drawing and the dial follow without a tick, the dial's knob glides, and
  // nothing is written back.
  board().ClearDelivered();
  const std::uint8_t value = 90;
  chip::WriteChipRegisters(0x23, std::span(&value, 1));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Board().g_pLayoutPage->LedButton(3)->Glow(), 90);
  EXPECT_EQ(Board().g_currentBrightness, 90);
  EXPECT_TRUE(Board().g_pBrightnessPage->Timers().IsTimerArmed(CSetBrightnessLevel::kGlideTimer));
  ASSERT_TRUE(PumpUntil([&] { return armed().empty(); }, 3000)) << "still armed: " << armed();
  EXPECT_EQ(Board().g_dialDisplayed, 90);
  Pump(150);
  const std::vector<RegisterWrite> onlyTheOtherWrite{{0x23, {90}}};
  EXPECT_EQ(RegisterWrites(), onlyTheOtherWrite);
}
