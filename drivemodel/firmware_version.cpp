/*
 * Both conversions go through the object tables' own version type, keeping parsed and scaled
 * versions consistent with it.
 */
#include "drivemodel/firmware_version.h"

#include "drivemodel/tables/od_tables.h"

namespace drivemodel {

float parseFirmwareVersion(std::string_view text)
{
    return odtables::FirmwareVersion::fromText(text).value;
}

Uint32 scaleFirmwareVersion(float version)
{
    return odtables::FirmwareVersion::fromFloat(version).x10000;
}

} // namespace drivemodel
