/*
 * Translates Qt slider actions into pane scroll codes with a stateless switch, where Add means
 * towards the end and Sub towards the start.
 */
#include "framework/scroll_codes.h"

#include <QAbstractSlider>

namespace fw {

int ScrollCodeOfSliderAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return kScrollLineForward;
    case QAbstractSlider::SliderSingleStepSub: return kScrollLineBack;
    case QAbstractSlider::SliderPageStepAdd: return kScrollPageForward;
    case QAbstractSlider::SliderPageStepSub: return kScrollPageBack;
    case QAbstractSlider::SliderToMinimum: return kScrollToStart;
    case QAbstractSlider::SliderToMaximum: return kScrollToEnd;
    case QAbstractSlider::SliderMove: return kScrollThumbTrack;
    // SliderNoAction lands here; the scroll codes start at 0, so -1 stays distinct.
    default: return -1;
    }
}

} // namespace fw
