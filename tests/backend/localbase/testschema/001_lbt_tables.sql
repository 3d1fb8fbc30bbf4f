-- Small tables for localbase's own tests (names start with lbt_ so they never meet the
-- production schema's tables).

create table public.lbt_gyms (
  "gymId" text primary key,
  name text not null,
  city text
);

create table public.lbt_members (
  id bigserial primary key,
  "gymId" text not null references public.lbt_gyms ("gymId"),
  no integer not null,
  name text not null,
  email text,
  status text default 'active',
  "createdAt" timestamp default now(),
  fee numeric,
  tags text[],
  data jsonb,
  unique ("gymId", no)
);

-- composite foreign key to members ("gymId", no)
create table public.lbt_invoices (
  id bigserial primary key,
  "gymId" text not null,
  "memberNo" integer,
  amount numeric not null default 0,
  foreign key ("gymId", "memberNo") references public.lbt_members ("gymId", no)
);

-- free text table for the quoting tests
create table public.lbt_texts (
  id bigserial primary key,
  run text not null,
  value text
);

-- per-user rows guarded by row-level security
create table public.lbt_notes (
  id bigserial primary key,
  owner uuid not null default auth.uid() references auth.users (id),
  body text not null
);
alter table public.lbt_notes enable row level security;
create policy lbt_notes_own on public.lbt_notes for all to authenticated
  using (owner = auth.uid()) with check (owner = auth.uid());

grant select, insert, update, delete on public.lbt_gyms, public.lbt_members, public.lbt_invoices,
  public.lbt_texts to anon, authenticated, service_role;
grant select, insert, update, delete on public.lbt_notes to authenticated, service_role;
grant usage on all sequences in schema public to anon, authenticated, service_role;

create function public.lbt_add(a integer, b integer default 1) returns integer
language sql immutable as $$ select a + b $$;

create function public.lbt_members_of(p_gym text) returns setof public.lbt_members
language sql stable as $$ select * from public.lbt_members where "gymId" = p_gym $$;

create function public.lbt_stats(p_gym text) returns json
language sql stable as $$
  select json_build_object('count', count(*), 'fees', coalesce(sum(fee), 0))
    from public.lbt_members where "gymId" = p_gym
$$;

create function public.lbt_fail(p_text text) returns void
language plpgsql as $$ begin raise exception '%', p_text using errcode = 'P0001'; end $$;

create function public.lbt_whoami() returns json
language sql stable as $$
  select json_build_object('uid', auth.uid(), 'role', auth.role(), 'email', auth.email())
$$;

-- storage: a public bucket and a private one; users write into their own folder
insert into storage.buckets (id, name, public) values ('lbt_public', 'lbt_public', true),
                                                      ('lbt_private', 'lbt_private', false);
create policy lbt_objects_read on storage.objects for select to authenticated
  using (bucket_id in ('lbt_public', 'lbt_private') and (storage.foldername(name))[1] = auth.uid()::text);
create policy lbt_objects_insert on storage.objects for insert to authenticated
  with check (bucket_id in ('lbt_public', 'lbt_private') and (storage.foldername(name))[1] = auth.uid()::text);
create policy lbt_objects_update on storage.objects for update to authenticated
  using (bucket_id in ('lbt_public', 'lbt_private') and (storage.foldername(name))[1] = auth.uid()::text);
create policy lbt_objects_delete on storage.objects for delete to authenticated
  using (bucket_id in ('lbt_public', 'lbt_private') and (storage.foldername(name))[1] = auth.uid()::text);

-- an account created the way the production schema creates member sign-in accounts:
-- straight into auth.users (text columns empty, bcrypt hash) and auth.identities
insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at,
                        confirmation_token, recovery_token, email_change_token_new, email_change,
                        raw_app_meta_data, raw_user_meta_data, is_super_admin, created_at, updated_at)
values ('00000000-0000-0000-0000-000000000000', 'a0000000-0000-4000-8000-000000000001', 'authenticated',
        'authenticated', 'trigger.made@lbt.test', extensions.crypt('secret-123', extensions.gen_salt('bf')),
        now(), '', '', '', '', '{"provider":"email","providers":["email"]}', '{"name":"Trigger Made"}', false,
        now(), now());
insert into auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at, created_at, updated_at)
values ('a0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000001',
        '{"sub":"a0000000-0000-4000-8000-000000000001","email":"trigger.made@lbt.test","email_verified":false,"phone_verified":false}',
        'email', now(), now(), now());
