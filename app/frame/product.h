#pragma once
// Product name and version (the version comes from the build).
#include <QString>

namespace app::frame {

#ifndef TRELM_PRODUCT_VERSION
#define TRELM_PRODUCT_VERSION ""
#endif

inline constexpr const char* kProductName = "TRELM' Torvane";
inline constexpr const char* kProductVersion = TRELM_PRODUCT_VERSION;

// The main window's title: the product name, and " - <version>" when there is a version.
inline QString MainTitle(const QString& version)
{
    return version.isEmpty() ? QString(kProductName) : QString(kProductName) + " - " + version;
}

} // namespace app::frame
