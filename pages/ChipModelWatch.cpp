#include "pages/ChipModelWatch.h"

#include "chip/RegisterJournal.h"
#include "platform/qt/QueuedWake.h"

ChipModelWatch::ChipModelWatch(QObject* parent) : QObject(parent) {
  auto* wake = new platform::QueuedWake(this);
  connect(wake, &platform::QueuedWake::Woken, this, &ChipModelWatch::Changed);
  m_listener = chip::Journal().AddListener(wake->Waker());
}

ChipModelWatch::~ChipModelWatch() { chip::Journal().RemoveListener(m_listener); }
