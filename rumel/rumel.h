#pragma once

/// One pass of the suite's tool chain in the user's current project folder.
void rumel();
