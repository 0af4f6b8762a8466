#pragma once
// Scroll bars of the program's own panes speak the window framework's scroll codes; Qt's bars
// report slider actions. This maps one to the other in one place.

namespace fw {

// The scroll codes a pane's OnHScroll/OnVScroll take: line and page steps towards the start
// (up, left) and the end (down, right), the thumb dragged, and the two ends.
constexpr int kScrollLineBack = 0;
constexpr int kScrollLineForward = 1;
constexpr int kScrollPageBack = 2;
constexpr int kScrollPageForward = 3;
constexpr int kScrollThumbTrack = 5;
constexpr int kScrollToStart = 6;
constexpr int kScrollToEnd = 7;

// The scroll code of a QAbstractSlider::SliderAction, or -1 for an action that has none. A thumb
// drag and the wheel both arrive as SliderMove, that is a thumb track.
int ScrollCodeOfSliderAction(int action);

} // namespace fw
