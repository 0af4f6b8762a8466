#pragma once
// What the views and their pages ask of the main frame: the unit texts of the selected axis and
// their refresh after a unit change. The frame implements it; tests give a fake.
#include "app/capture_settings.h"

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // The unit texts of position, velocity, acceleration and jerk of the selected axis.
    virtual const UnitTexts& unitTexts() const = 0;
    // Reads the selected axis's units again and shows them wherever the frame shows units.
    virtual void UpdateUnitStrings() = 0;
};
