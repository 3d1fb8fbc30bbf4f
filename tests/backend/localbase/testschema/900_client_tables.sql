-- Small tables for the backend client's integration tests (names start with clt_). Every
-- test makes its own gym id, so runs never share rows.

create table public.clt_gyms (
  "gymId" text primary key,
  name text not null
);

create table public.clt_members (
  "gymId" text not null references public.clt_gyms ("gymId"),
  id text not null,
  name text,
  plan text,
  vip boolean not null default false,
  "markedOut" boolean,
  "endDate" timestamp,
  total numeric,
  paid integer,
  data jsonb,
  note text,
  "createdAt" timestamp default now(),
  primary key ("gymId", id)
);

create table public.clt_payments (
  id text primary key,
  "gymId" text not null,
  "memberId" text,
  amount numeric,
  date timestamp,
  data jsonb,
  foreign key ("gymId", "memberId") references public.clt_members ("gymId", id)
);

grant select, insert, update, delete on public.clt_gyms, public.clt_members, public.clt_payments
  to anon, authenticated, service_role;

create function public.clt_echo(p_text text, p_n integer) returns jsonb
language sql immutable as $$ select jsonb_build_object('text', p_text, 'n', p_n) $$;

create function public.clt_member_count(p_gym text) returns integer
language sql stable as $$ select count(*)::integer from public.clt_members where "gymId" = p_gym $$;

create function public.clt_fail(p_reason text) returns void
language plpgsql as $$ begin raise exception 'refused: %', p_reason; end $$;

grant execute on function public.clt_echo(text, integer), public.clt_member_count(text),
  public.clt_fail(text) to anon, authenticated, service_role;

-- A public bucket where signed-in users keep files under a folder named by their id.
insert into storage.buckets (id, name, public) values ('clt_public', 'clt_public', true)
  on conflict (id) do nothing;

create policy clt_public_own on storage.objects for all to authenticated
  using (bucket_id = 'clt_public' and (storage.foldername(name))[1] = auth.uid()::text)
  with check (bucket_id = 'clt_public' and (storage.foldername(name))[1] = auth.uid()::text);
