// Whether the tests run in the sanitizer build (ONDRAVELL_SANITIZE sets
// ONDRAVELL_SANITIZED for the test programs). The effect runs several times
// slower there, so tests that draw whole full-size shots draw them at the
// host's quarter resolution or from their 320 x 180 copies in that build: the
// same code runs, with a sixteenth of the pixels. What a full-size picture
// shows is checked by the ordinary build.
#pragma once

#ifdef ONDRAVELL_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
