#include "Auth.h"
HttpReply Auth::handle(const HttpRequest &, const QString &) { return HttpReply::json(404, nlohmann::json{{"message", "not yet"}}); }
