// Window definition, opening, closing and pages; the screen geometry that
// limits window sizes.
#pragma once

// The tab width of window output and text expansion (8 at start).
int WIN_TabWidth();
