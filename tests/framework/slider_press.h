#pragma once
// Mouse input on a slider's handle, as the user's mouse makes it.
#include <QPoint>
#include <QRect>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace testenv {

// Where the slider draws its handle now.
inline QRect SliderHandle(const QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_All;
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.upsideDown = slider->invertedAppearance();
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle,
                                           slider);
}

// A press on the slider's handle and its release, as the user's mouse makes them (a disabled
// slider takes neither).
inline void PressAndReleaseHandle(QSlider* slider)
{
    const QRect handle = SliderHandle(slider);
    ASSERT_FALSE(handle.isEmpty());
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center());
}

// A press on the handle, a drag of it by `dx` pixels and the release there.
inline void DragHandle(QSlider* slider, int dx)
{
    const QRect handle = SliderHandle(slider);
    ASSERT_FALSE(handle.isEmpty());
    const QPoint to = handle.center() + QPoint(dx, 0);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(slider, to);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
}

} // namespace testenv
