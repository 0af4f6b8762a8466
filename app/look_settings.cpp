/*
 * Keeps the look id in QSettings under one key and falls back to the default unless fw::IsLookId
 * accepts it.
 */
#include "app/look_settings.h"

#include "framework/looks.h"

#include <QSettings>

namespace {
constexpr const char* kKey = "ApplicationLook";
}

int LoadApplicationLook()
{
    bool ok = false;
    const int id = QSettings().value(kKey).toInt(&ok);
    return ok && fw::IsLookId(id) ? id : fw::kDefaultLook;
}

void SaveApplicationLook(int id) { QSettings().setValue(kKey, id); }
