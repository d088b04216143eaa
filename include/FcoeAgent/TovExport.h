// Visibility of the agent's public symbols. The library is built with hidden
// visibility; only what carries TOV_API is exported to hosts.
#pragma once

#define TOV_API __attribute__((visibility("default")))
