// /auth/v1: accounts in auth.users with bcrypt passwords (pgcrypto), sessions with rotating
// refresh tokens, PKCE, e-mail links written to the outbox, and a local development
// "google" provider page.
#pragma once

#include "Context.h"
#include "Http.h"

class Auth
{
public:
    explicit Auth(Context &ctx) : m_ctx(ctx) {}
    HttpReply handle(const HttpRequest &req, const QString &sub);

private:
    Context &m_ctx;
};
