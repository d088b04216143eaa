// Visibility of the agent's public symbols. The library is built with hidden
// visibility; only what carries TOV_API is exported to hosts.
#pragma once

#if defined(_WIN32) && defined(FCOEAGENT_BUILDING)
#define TOV_API __declspec(dllexport)
#elif defined(_WIN32)
#define TOV_API __declspec(dllimport)
#else
#define TOV_API __attribute__((visibility("default")))
#endif
