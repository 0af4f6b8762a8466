#pragma once
// What screen readers and automation (the Linux accessibility bus) may do with the program's
// buttons: a check box's or a checkable button's Toggle action is a click, as the mouse and the
// space key make it, so it runs the command the button stands for; a change of the check made by
// the program itself stays a plain change.

namespace fw {

// Puts the program's face for push buttons, check boxes, radio buttons and plain tool buttons
// before Qt's own. Called once the application object exists (again: it stays the first).
void InstallAccessibleButtons();

} // namespace fw
