// The lamp board as the windows see it: whether it is attached and
// identified (the session's flags), and the board state of the board the
// window shows (Board(), pages/BoardState.h), with the helpers the pages share
// on it.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <functional>
#include <cstdint>

#include "chip/ChipAccess.h"  // g_bDevicePresent, g_bBoardMatched
#include "link/BoardIds.h"
#include "pages/BoardState.h"

// 0x00 to the effect control, then the brightness of every LED of the board
// as last sent (g_ledBrightnessSent): the chip's effect stops and the LEDs
// show what the page has.
void WriteLedBrightness(const BoardState& board);

// An LED someone else set since the page last wrote it (the Registers page,
// a setup) takes that value, as edited and as sent, unless the person changed
// it here too: the page's next block must not undo it, and a click on the
// LED must show it.
void TakeChipBrightness(BoardState& board);

// The chip registry exists (replies are handled, pages may send).
bool ChipRegistryExists();
