-- Members' sign-in accounts written as the hosted auth service writes an e-mail user that its
-- admin interface creates with a password and a confirmed address.
--
-- The service reads auth.users and auth.identities into its own model and refuses rows it
-- did not expect: the token and e-mail/phone-change columns are plain text there (NULL
-- fails every read of the account with "Database error querying schema"), it looks
-- accounts up by instance_id (the zero uuid), aud and address, puts role into the access
-- token, verifies bcrypt hashes ($2a$) and keys the e-mail identity by the user id.
--
-- The password hash keeps pgcrypto's default cost (6): the service accepts it (it re-hashes
-- only costs above 10 and the minimum 4), and a higher cost would make every import of many
-- members slow inside the importing request. The default password is known to the gym
-- anyway; the member's own password is hashed by the service at its usual cost.

create or replace function private.insert_member_auth_rows(uid uuid, mail text, digits text) returns void
language sql security definer set search_path = ''
as $$
    insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at,
                            invited_at, confirmation_token, confirmation_sent_at, recovery_token,
                            recovery_sent_at, email_change_token_new, email_change, email_change_sent_at,
                            last_sign_in_at, raw_app_meta_data, raw_user_meta_data, is_super_admin,
                            created_at, updated_at, phone, phone_confirmed_at, phone_change,
                            phone_change_token, phone_change_sent_at, email_change_token_current,
                            email_change_confirm_status, banned_until, reauthentication_token,
                            reauthentication_sent_at, is_sso_user, deleted_at, is_anonymous)
    values ('00000000-0000-0000-0000-000000000000', uid, 'authenticated', 'authenticated', mail,
            private.default_password_hash(), now(),
            null, '', null, '',
            null, '', '', null,
            null, '{"provider": "email", "providers": ["email"]}'::jsonb,
            jsonb_build_object('role', 'member', 'phone', digits, 'email_verified', true), false,
            now(), now(), null, null, '',
            '', null, '',
            0, null, '',
            null, false, null, false);
    insert into auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at, created_at,
                                 updated_at)
    values (uid::text, uid,
            jsonb_build_object('sub', uid::text, 'email', mail, 'email_verified', false, 'phone_verified', false),
            'email', now(), now(), now());
$$;

create or replace function private.ensure_member_login(digits text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    mail text;
    uid uuid;
begin
    if digits is null then
        return;
    end if;
    perform pg_advisory_xact_lock(hashtext('member-login:' || digits));
    if exists (select 1 from private.member_logins l where l.phone = digits) then
        return;
    end if;
    mail := private.member_mail(digits);
    if exists (select 1 from auth.users u where lower(u.email) = mail) then
        raise warning 'An account % exists already and is not a member account', mail;
        return;
    end if;
    uid := gen_random_uuid();
    perform private.insert_member_auth_rows(uid, mail, digits);
    insert into private.member_logins (user_id, phone) values (uid, digits);
end
$$;

revoke execute on function private.insert_member_auth_rows(uuid, text, text) from public;

-- Accounts made before: the text columns the service cannot read as NULL become empty, as
-- the service itself leaves them.
update auth.users u
   set confirmation_token = coalesce(u.confirmation_token, ''),
       recovery_token = coalesce(u.recovery_token, ''),
       email_change_token_new = coalesce(u.email_change_token_new, ''),
       email_change_token_current = coalesce(u.email_change_token_current, ''),
       email_change = coalesce(u.email_change, ''),
       phone_change = coalesce(u.phone_change, ''),
       phone_change_token = coalesce(u.phone_change_token, ''),
       reauthentication_token = coalesce(u.reauthentication_token, ''),
       email_change_confirm_status = coalesce(u.email_change_confirm_status, 0),
       is_super_admin = coalesce(u.is_super_admin, false)
 where u.id in (select l.user_id from private.member_logins l);
