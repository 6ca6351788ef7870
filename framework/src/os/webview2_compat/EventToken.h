#pragma once
// The WebView2 SDK's header asks for the Windows SDK's name of this header; mingw-w64 ships the
// same declarations (EventRegistrationToken) under a lower-case name.
#include <eventtoken.h>
