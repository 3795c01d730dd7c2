#include "app/FontWarmup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

FontWarmup::FontWarmup()
    : m_thread([] {
          // The families fill Qt's font database; the application font's match fills its list of
          // fallbacks. Qt guards both for use from any thread.
          QFontDatabase::families();
          QFont font = QGuiApplication::font();
          font.setWeight(QFont::DemiBold);
          QFontInfo(font).family();
      }) {}

FontWarmup::~FontWarmup() {
    m_thread.join();
}
