#pragma once

#include <QLoggingCategory>

// Backend client logging. Lines name the method, the path and the outcome; never a
// token, a code, a password, a key or a query value.
Q_DECLARE_LOGGING_CATEGORY(lcSupabase)
