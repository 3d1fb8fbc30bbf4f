-- Helpers for the schema tests: accounts, acting as an API caller, expectations.
-- Applied after the schema into the template database every test file starts from.

create schema schema_test;

-- A confirmed e-mail account, as the auth service would hold it; returns its id.
create function schema_test.account(mail text) returns uuid
language plpgsql as $$
declare
    uid uuid := gen_random_uuid();
begin
    insert into auth.users (instance_id, id, aud, role, email, encrypted_password,
                            email_confirmed_at, raw_app_meta_data, raw_user_meta_data,
                            created_at, updated_at, confirmation_token, recovery_token,
                            email_change_token_new, email_change)
    values ('00000000-0000-0000-0000-000000000000', uid, 'authenticated', 'authenticated',
            lower(mail), extensions.crypt('test-password', extensions.gen_salt('bf')), now(),
            '{"provider":"email","providers":["email"]}', '{}', now(), now(), '', '', '', '');
    return uid;
end
$$;

-- Act, for the rest of the transaction (or until schema_test.as_admin()), as the API would
-- for this caller: role and claims. A null id means an anonymous caller.
create function schema_test.act_as(uid uuid) returns void
language plpgsql as $$
declare
    mail text;
begin
    perform set_config('role', 'none', true);
    if uid is null then
        perform set_config('request.jwt.claims', '{"role":"anon"}', true);
        perform set_config('role', 'anon', true);
    else
        select email into mail from auth.users where id = uid;
        perform set_config('request.jwt.claims',
                           jsonb_build_object('sub', uid, 'role', 'authenticated', 'aud', 'authenticated',
                                              'email', mail)::text, true);
        perform set_config('role', 'authenticated', true);
    end if;
end
$$;

create function schema_test.as_admin() returns void
language plpgsql as $$
begin
    perform set_config('role', 'none', true);
    perform set_config('request.jwt.claims', '', true);
end
$$;

-- Failed expectations of the current test file; the file ends with schema_test.finish().
create table schema_test.failures (n serial, what text);
create table schema_test.counter (name text primary key, cases int not null default 0);

create function schema_test.expect(ok boolean, what text) returns void
language plpgsql security definer as $$
begin
    insert into schema_test.counter values ('checks', 1)
        on conflict (name) do update set cases = schema_test.counter.cases + 1;
    if ok is not true then
        insert into schema_test.failures (what) values (what);
    end if;
end
$$;

create function schema_test.expect_eq(got anyelement, want anyelement, what text) returns void
language plpgsql as $$
begin
    perform schema_test.expect(got is not distinct from want,
                               format('%s: got %s, want %s', what, got, want));
end
$$;

create function schema_test.finish(title text) returns void
language plpgsql as $$
declare
    f record;
    n int;
begin
    select coalesce(sum(cases), 0) into n from schema_test.counter;
    for f in select * from schema_test.failures order by n loop
        raise warning 'FAILED: %', f.what;
    end loop;
    if exists (select 1 from schema_test.failures) then
        raise exception '%: % of % checks failed', title,
            (select count(*) from schema_test.failures), n;
    end if;
    raise notice '%: % checks, all held', title, n;
end
$$;

-- Tests switch back from an API role to the administrator through these helpers.
grant usage on schema schema_test to public;
grant execute on all functions in schema schema_test to public;
