-- Addresses of the member mail domain belong to the backend's member accounts.
--
-- A member signs in as <phone digits>@<member mail domain>; the backend makes that account
-- when the gym adds the member. Whoever made an account with such an address first (a
-- public sign-up, an e-mail change) would hold the member's sign-in before the gym adds
-- him, and the backend would leave that foreign account alone. The auth service of a
-- hosted project knows nothing of the domain, so the database itself refuses it: an
-- account may get an address of the member domain only while the member-account functions
-- write it. Those functions mark their own writes with a setting that lasts for the writes
-- of that transaction only; nothing the API lets a caller run can set it.

create function private.member_mail_guard() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    domain text := (select lower(btrim(c.value)) from private.config c where c.key = 'member_mail_domain');
    mail text := lower(btrim(coalesce(new.email, '')));
begin
    if coalesce(domain, '') = '' or right(mail, length(domain) + 1) <> ('@' || domain) then
        return new;
    end if;
    if tg_op = 'UPDATE' and lower(btrim(coalesce(old.email, ''))) = mail then
        return new; -- the address stays what it was
    end if;
    if current_setting('karvello.member_account_write', true) is distinct from 'on' then
        raise exception 'Addresses of the member domain are made by the gym, not by sign-up'
            using errcode = '42501';
    end if;
    return new;
end
$$;
revoke execute on function private.member_mail_guard() from public;

create trigger member_mail_guard before insert or update of email on auth.users
    for each row execute function private.member_mail_guard();

-- The member-account writes, marked while they run.
create function private.member_account_writes(allowed boolean) returns void
language plpgsql volatile set search_path = ''
as $$
begin
    perform set_config('karvello.member_account_write', case when allowed then 'on' else '' end, true);
end
$$;
revoke execute on function private.member_account_writes(boolean) from public;

create or replace function private.insert_member_auth_rows(uid uuid, mail text, digits text) returns void
language plpgsql security definer set search_path = ''
as $$
begin
    perform private.member_account_writes(true);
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
    perform private.member_account_writes(false);
    insert into auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at, created_at,
                                 updated_at)
    values (uid::text, uid,
            jsonb_build_object('sub', uid::text, 'email', mail, 'email_verified', false, 'phone_verified', false),
            'email', now(), now(), now());
end
$$;
revoke execute on function private.insert_member_auth_rows(uuid, text, text) from public;

-- As in 005_member_accounts, with the address change marked as the backend's own.
create or replace function private.move_member_login(old_digits text, new_digits text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    uid uuid;
    mail text;
begin
    if old_digits is null or new_digits is null or old_digits = new_digits then
        return;
    end if;
    -- both numbers, in a fixed order
    perform pg_advisory_xact_lock(hashtext('member-login:' || least(old_digits, new_digits)));
    perform pg_advisory_xact_lock(hashtext('member-login:' || greatest(old_digits, new_digits)));
    if exists (select 1 from private.member_logins l where l.phone = new_digits)
       or exists (select 1 from public.members m where private.phone_digits(m."phone") = old_digits) then
        return;
    end if;
    select l.user_id into uid from private.member_logins l where l.phone = old_digits;
    if uid is null then
        return;
    end if;
    mail := private.member_mail(new_digits);
    if exists (select 1 from auth.users u where lower(u.email) = mail) then
        return;
    end if;
    perform private.member_account_writes(true);
    update auth.users u
       set email = mail, updated_at = now(),
           raw_user_meta_data = coalesce(u.raw_user_meta_data, '{}'::jsonb) || jsonb_build_object('phone', new_digits)
     where u.id = uid;
    perform private.member_account_writes(false);
    update auth.identities i
       set identity_data = i.identity_data || jsonb_build_object('email', mail), updated_at = now()
     where i.user_id = uid and i.provider = 'email';
    update private.member_logins l set phone = new_digits where l.user_id = uid;
end
$$;
revoke execute on function private.move_member_login(text, text) from public;
