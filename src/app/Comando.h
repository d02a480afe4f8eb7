#pragma once
// Every command of a window runs through here: an error that escapes it (a failing
// statement, a failed exchange) is shown in one error box and the command stops there,
// while the window stays usable.
#include <functional>

// Runs the command; false when it stopped on an error, which was shown.
bool ejecuto_comando(const std::function<void()>& comando);
