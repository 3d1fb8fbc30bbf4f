-- Members' sign-in accounts and the member id change.
--
-- A member signs in with the national digits of his phone + "@" + the member mail domain.
-- The backend makes that account when a member row with a new phone number arrives (first
-- password: the default-password setting, stored only as a bcrypt hash in the auth
-- service), moves it when the member's phone changes, and removes it when no member row
-- with that number is left. One account serves every gym the number is a member of.
-- Both values are settings of the backend (private.config), not constants of the code.

insert into private.config (key, value) values
    ('member_mail_domain', 'members.karvello.app'),
    ('member_default_password', '123456')
    on conflict (key) do nothing;

create function private.phone_digits(phone text) returns text
language sql immutable set search_path = ''
as $$
    select nullif(regexp_replace(coalesce(phone, ''), '\D', '', 'g'), '')
$$;

create function private.member_mail(digits text) returns text
language sql stable security definer set search_path = ''
as $$
    select lower(digits || '@' || (select c.value from private.config c where c.key = 'member_mail_domain'))
$$;

create function private.default_password_hash() returns text
language sql volatile security definer set search_path = ''
as $$
    select extensions.crypt((select c.value from private.config c where c.key = 'member_default_password'),
                            extensions.gen_salt('bf'))
$$;

-- Makes the account of a phone number when it has none. An account with that address that
-- the backend did not make (somebody signed up with it) is left alone and not linked.
create function private.ensure_member_login(digits text) returns void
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
    insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at,
                            raw_app_meta_data, raw_user_meta_data, created_at, updated_at,
                            confirmation_token, recovery_token, email_change_token_new, email_change)
    values ('00000000-0000-0000-0000-000000000000', uid, 'authenticated', 'authenticated', mail,
            private.default_password_hash(), now(),
            '{"provider": "email", "providers": ["email"]}'::jsonb,
            jsonb_build_object('role', 'member', 'phone', digits), now(), now(), '', '', '', '');
    insert into auth.identities (provider_id, user_id, identity_data, provider, created_at, updated_at)
    values (uid::text, uid,
            jsonb_build_object('sub', uid::text, 'email', mail, 'email_verified', true, 'phone_verified', false),
            'email', now(), now());
    insert into private.member_logins (user_id, phone) values (uid, digits);
end
$$;

-- Removes the account of a phone number that no member row carries any more.
create function private.drop_member_login_if_unused(digits text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    uid uuid;
begin
    if digits is null then
        return;
    end if;
    perform pg_advisory_xact_lock(hashtext('member-login:' || digits));
    if exists (select 1 from public.members m where private.phone_digits(m."phone") = digits) then
        return;
    end if;
    delete from private.member_logins l where l.phone = digits returning l.user_id into uid;
    if uid is not null then
        delete from auth.users u where u.id = uid;
    end if;
end
$$;

-- A member's phone changed: his account follows (keeping its password) when no other member
-- row still uses the old number and the new number has no account yet.
create function private.move_member_login(old_digits text, new_digits text) returns void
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
    update auth.users u
       set email = mail, updated_at = now(),
           raw_user_meta_data = coalesce(u.raw_user_meta_data, '{}'::jsonb) || jsonb_build_object('phone', new_digits)
     where u.id = uid;
    update auth.identities i
       set identity_data = i.identity_data || jsonb_build_object('email', mail), updated_at = now()
     where i.user_id = uid and i.provider = 'email';
    update private.member_logins l set phone = new_digits where l.user_id = uid;
end
$$;

create function private.members_accounts_after_insert() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    d text;
begin
    for d in select distinct private.phone_digits(n."phone") from new_rows n order by 1 loop
        perform private.ensure_member_login(d);
    end loop;
    return null;
end
$$;

create function private.members_accounts_after_update() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    r record;
    d text;
begin
    for r in select private.phone_digits(o."phone") as old_d, private.phone_digits(n."phone") as new_d
               from old_rows o join new_rows n on n."gymId" = o."gymId" and n."id" = o."id"
              where private.phone_digits(o."phone") is distinct from private.phone_digits(n."phone")
    loop
        perform private.move_member_login(r.old_d, r.new_d);
    end loop;
    for d in select distinct private.phone_digits(n."phone") from new_rows n order by 1 loop
        perform private.ensure_member_login(d);
    end loop;
    for d in select distinct private.phone_digits(o."phone") from old_rows o order by 1 loop
        perform private.drop_member_login_if_unused(d);
    end loop;
    return null;
end
$$;

create function private.members_accounts_after_delete() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    d text;
begin
    for d in select distinct private.phone_digits(o."phone") from old_rows o order by 1 loop
        perform private.drop_member_login_if_unused(d);
    end loop;
    return null;
end
$$;

create trigger members_accounts_after_insert after insert on public.members
    referencing new table as new_rows
    for each statement execute function private.members_accounts_after_insert();
create trigger members_accounts_after_update after update on public.members
    referencing old table as old_rows new table as new_rows
    for each statement execute function private.members_accounts_after_update();
create trigger members_accounts_after_delete after delete on public.members
    referencing old table as old_rows
    for each statement execute function private.members_accounts_after_delete();

-- The owner sets a member's account back to the default password (the member's own
-- password is never shown to anyone).
create function public.reset_member_password(target_gym_id text, target_member_id text)
returns void
language plpgsql security definer set search_path = ''
as $$
declare
    digits text;
begin
    if target_gym_id is null or not private.is_owner(target_gym_id) then
        raise exception 'Only the gym''s owner may reset a member''s password' using errcode = '42501';
    end if;
    select private.phone_digits(m."phone") into digits
      from public.members m where m."gymId" = target_gym_id and m."id" = target_member_id;
    if digits is null then
        raise exception 'Member not found or without a phone number' using errcode = 'P0002';
    end if;
    perform private.ensure_member_login(digits);
    update auth.users u
       set encrypted_password = private.default_password_hash(), updated_at = now()
     where u.id = (select l.user_id from private.member_logins l where l.phone = digits);
    if not found then
        raise exception 'The member has no sign-in account' using errcode = 'P0002';
    end if;
end
$$;

-- Changes a member's id in one transaction: the member row and every row keyed by the
-- member (invoices, attendance, card holder, notifications) move together. Fails when the
-- new id is taken in the gym or the member does not exist. Returns the moved member row.
create function public.change_member_id(target_gym_id text, old_member_id text, new_member_id text)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
    new_id text := btrim(coalesce(new_member_id, ''));
    moved jsonb;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if new_id = '' then
        raise exception 'The new member id is empty' using errcode = '22023';
    end if;
    perform 1 from public.members m
     where m."gymId" = target_gym_id and m."id" = old_member_id for update;
    if not found then
        raise exception 'Member % not found', old_member_id using errcode = 'P0002';
    end if;
    if new_id = old_member_id then
        select to_jsonb(m) into moved from public.members m
         where m."gymId" = target_gym_id and m."id" = old_member_id;
        return moved;
    end if;
    if exists (select 1 from public.members m where m."gymId" = target_gym_id and m."id" = new_id) then
        raise exception 'Member id % is already taken', new_id using errcode = '23505';
    end if;

    delete from public.gym_members c where c."gym_id" = target_gym_id and c."member_id" = new_id;
    update public.gym_members c set "member_id" = new_id
     where c."gym_id" = target_gym_id and c."member_id" = old_member_id;
    update public.attendance a set "memberId" = new_id
     where a."gymId" = target_gym_id and a."memberId" = old_member_id;
    update public.gym_notifications n set "memberId" = new_id
     where n."gymId" = target_gym_id and n."memberId" = old_member_id;
    -- invoices follow through their foreign key (on update cascade)
    update public.members m set "id" = new_id, "idStr" = new_id
     where m."gymId" = target_gym_id and m."id" = old_member_id
    returning to_jsonb(m) into moved;
    return moved;
end
$$;

revoke execute on all functions in schema private from public;
revoke execute on function public.reset_member_password(text, text),
    public.change_member_id(text, text, text) from public, anon;
grant execute on function public.reset_member_password(text, text),
    public.change_member_id(text, text, text) to authenticated, service_role;

-- Account look-ups go by the phone's digits across all gyms.
create index members_phone_digits_idx on public.members (private.phone_digits("phone"));
-- (index entries are computed as the writing role)
grant execute on function private.phone_digits(text) to authenticated, service_role;
