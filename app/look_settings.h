#pragma once
// The application look kept in the program's own settings as "ApplicationLook".

// The stored look, or the default look when none (or no valid one) is stored.
int LoadApplicationLook();
void SaveApplicationLook(int id);
