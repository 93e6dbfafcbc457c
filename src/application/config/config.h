#pragma once

#include "selvaro/context.h"

namespace selvaro::config {

// The context routine: builds the whole application context from the data
// compiled into the program. Runs once, on the context-creation thread.
shell::AppContext make_app_context();

// The configuration record alone (identity, window table, security, build settings).
shell::AppConfig make_app_config();

// The program's identity alone, for what needs nothing else of the record.
shell::Identity make_identity();

// The thirteen directives of the content security policy for the given origins.
shell::ContentSecurityPolicy make_content_security_policy(std::string_view service_origin,
                                                          std::string_view second_origin);

// The RGBA pixels of the default window icon, 32 x 32.
shell::Icon default_window_icon();

}  // namespace selvaro::config
