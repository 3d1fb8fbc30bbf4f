-- Writes that are stored once, and invoices made over the member as the desk saw him.
--
-- 1. A write key names one write as the user confirmed it (a payment, a renewal, an admission,
--    an extras invoice, an invoice edit or deletion). A desk whose write got no answer does
--    not know whether it was stored; it looks its key up, and when it repeats the write it
--    sends the same key, so the write is stored once however often it is sent, and by
--    whoever sends it. The key travels with the row it writes, in the column "writeKey" of
--    members and payments: the database moves it into write_keys in the same statement and
--    keeps nothing on the row, so the column always reads null. A key stored already for
--    that table of the gym refuses the whole write (23505 on write_keys_pkey). The staff of
--    the gym read their gym's keys.
--
-- 2. renew_member renews a member in one transaction, over the period the desk saw: when
--    another desk renewed him (or changed his period) meanwhile, nothing is stored and the
--    call fails with 40001, its details a JSON object of the member's stored period and his
--    latest gym invoice.
--
-- 3. add_extra_invoice stores an extras invoice only while the member has no extras invoice
--    of that session the desk did not see; otherwise 40001 with that invoice as details.
--
-- 4. delete_invoice deletes an invoice, and rolls the member back when asked, in one
--    transaction, over the invoice the desk saw: a payment another desk took on it meanwhile
--    (any change of its row version) refuses the deletion with 40001 and the stored invoice
--    as details; so does a gym invoice of the member the desk did not see.
--
-- The three functions take the member's invoices one caller at a time (the lock a trainer's
-- admission invoice takes too) and check the write key first, so a repeated call answers
-- with what the first one stored ("repeated": true) instead of a conflict with itself.

-- 1. ---------------------------------------------------------------------------------------

create table public.write_keys (
    "gymId"     text not null,
    "key"       text not null,
    "table"     text not null,
    "rowId"     text,
    "appliedAt" timestamp not null default (now() at time zone 'UTC'),
    primary key ("gymId", "key", "table"),
    constraint write_keys_key_size check (length("key") between 1 and 200)
);

alter table public.write_keys enable row level security;
create policy write_keys_select on public.write_keys for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]));
grant select on public.write_keys to authenticated;
grant all on public.write_keys to service_role;

alter table public.members add column "writeKey" text;
alter table public.payments add column "writeKey" text;

-- Records a write's key for a row of the gym; a key recorded already fails with 23505.
create function private.record_write_key(gym text, write_key text, tbl text, row_id text) returns void
language plpgsql security definer set search_path = ''
as $$
begin
    if not private.can_read(gym) and auth.uid() is not null then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    insert into public.write_keys ("gymId", "key", "table", "rowId") values (gym, write_key, tbl, row_id);
end
$$;

create function private.keyed_write() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if new."writeKey" is not null then
        insert into public.write_keys ("gymId", "key", "table", "rowId")
        values (new."gymId", new."writeKey", tg_table_name, new."id");
        new."writeKey" := null;
    end if;
    return new;
end
$$;

-- Named to run before the other row triggers: a repeated write is told so before any other
-- rule looks at it.
create trigger members_keyed_write before insert or update on public.members
    for each row execute function private.keyed_write();
create trigger payments_keyed_write before insert or update on public.payments
    for each row execute function private.keyed_write();

-- The row a key of the gym wrote in that table, or null.
create function private.keyed_row(gym text, write_key text, tbl text) returns text
language sql stable security definer set search_path = ''
as $$
    select w."rowId" from public.write_keys w
     where w."gymId" = gym and w."key" = write_key and w."table" = tbl
$$;

-- Whether a stored value differs from what the desk saw: texts with null and empty alike,
-- times by their value.
create function private.seen_text_differs(stored text, seen jsonb, field text) returns boolean
language sql immutable set search_path = ''
as $$
    select coalesce(stored, '') <> coalesce(seen ->> field, '')
$$;

create function private.seen_time_differs(stored timestamp, seen jsonb, field text) returns boolean
language sql stable set search_path = ''
as $$
    select stored is distinct from nullif(seen ->> field, '')::timestamp
$$;

-- A gym invoice (not an extras invoice).
create function private.is_gym_invoice(p public.payments) returns boolean
language sql immutable set search_path = ''
as $$
    select lower(coalesce(p."type", '')) <> 'extra' and lower(coalesce(p."oldType", '')) <> 'extra'
       and coalesce(btrim(p."extraSession"), '') = ''
$$;

-- Inserts an invoice from its JSON form: the columns it names, the others take their
-- defaults. Returns the stored row.
create function private.insert_invoice(invoice jsonb) returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    columns text;
    saved jsonb;
begin
    select string_agg(quote_ident(a.attname), ', ' order by a.attnum) into columns
      from pg_catalog.pg_attribute a
     where a.attrelid = 'public.payments'::regclass and a.attnum > 0 and not a.attisdropped
       and invoice ? a.attname;
    execute format('insert into public.payments as p (%1$s) select %1$s from '
                   'jsonb_populate_record(null::public.payments, $1) returning to_jsonb(p.*)', columns)
       using invoice into saved;
    return saved;
end
$$;

-- The member's invoices taken one caller at a time.
create function private.lock_member_invoices(gym text, member text) returns void
language sql set search_path = ''
as $$
    select pg_advisory_xact_lock(hashtext('member-invoices:' || gym || '/' || member))
$$;

-- 2. ---------------------------------------------------------------------------------------

create function public.renew_member(target_gym_id text, target_member_id text, seen jsonb, period jsonb,
                                    invoice jsonb)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    k text := invoice ->> 'writeKey';
    m public.members;
    latest jsonb;
    done text;
    saved_member jsonb;
    saved_invoice jsonb;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(seen) is distinct from 'object' or jsonb_typeof(period) is distinct from 'object'
       or jsonb_typeof(invoice) is distinct from 'object' then
        raise exception 'seen, period and invoice must be objects' using errcode = '22023';
    end if;
    if invoice ->> 'memberId' is distinct from target_member_id
       or coalesce(invoice ->> 'gymId', target_gym_id) <> target_gym_id then
        raise exception 'The invoice is not this member''s' using errcode = '22023';
    end if;

    perform private.lock_member_invoices(target_gym_id, target_member_id);
    select * into m from public.members
     where "gymId" = target_gym_id and "id" = target_member_id
       for update;
    if not found then
        raise exception 'Member % not found', target_member_id using errcode = 'P0002';
    end if;

    if k is not null then
        done := private.keyed_row(target_gym_id, k, 'payments');
        if done is not null then
            return jsonb_build_object('repeated', true, 'member', to_jsonb(m),
                'invoice', (select to_jsonb(p) from public.payments p
                             where p."gymId" = target_gym_id and p."id" = done));
        end if;
    end if;

    if private.seen_text_differs(m."plan", seen, 'plan')
       or private.seen_time_differs(m."startDate", seen, 'startDate')
       or private.seen_time_differs(m."endDate", seen, 'endDate') then
        select to_jsonb(p) into latest from public.payments p
         where p."gymId" = target_gym_id and p."memberId" = target_member_id and private.is_gym_invoice(p)
         order by p."date" desc nulls last, p."id" desc
         limit 1;
        raise exception 'The member was renewed or changed on another desk meanwhile'
            using errcode = '40001',
                  detail = jsonb_build_object(
                      'member', jsonb_build_object('name', m."name", 'plan', m."plan",
                                                   'startDate', m."startDate", 'endDate', m."endDate",
                                                   'updatedAt', m."updatedAt"),
                      'invoice', latest)::text;
    end if;

    update public.members u set
        "plan"         = case when period ? 'plan' then period ->> 'plan' else u."plan" end,
        "startDate"    = case when period ? 'startDate' then (period ->> 'startDate')::timestamp else u."startDate" end,
        "endDate"      = case when period ? 'endDate' then (period ->> 'endDate')::timestamp else u."endDate" end,
        "extraSession" = case when period ? 'extraSession' then period ->> 'extraSession' else u."extraSession" end,
        "extraPlan"    = case when period ? 'extraPlan' then period ->> 'extraPlan' else u."extraPlan" end,
        "markedOut"    = case when period ? 'markedOut' then coalesce((period ->> 'markedOut')::boolean, false)
                              else u."markedOut" end,
        "updatedAt"    = case when period ? 'updatedAt' then (period ->> 'updatedAt')::timestamp else u."updatedAt" end,
        "writeKey"     = k
     where u."gymId" = target_gym_id and u."id" = target_member_id
    returning to_jsonb(u) into saved_member;

    saved_invoice := private.insert_invoice(invoice || jsonb_build_object('gymId', target_gym_id));
    return jsonb_build_object('repeated', false, 'member', saved_member, 'invoice', saved_invoice);
end
$$;

-- 3. ---------------------------------------------------------------------------------------

create function public.add_extra_invoice(target_gym_id text, invoice jsonb, seen_ids text[])
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    k text := invoice ->> 'writeKey';
    member text := invoice ->> 'memberId';
    session text := lower(btrim(coalesce(invoice ->> 'extraSession', '')));
    done text;
    other jsonb;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(invoice) is distinct from 'object' or member is null
       or coalesce(invoice ->> 'gymId', target_gym_id) <> target_gym_id then
        raise exception 'The invoice must name a member of this gym' using errcode = '22023';
    end if;

    perform private.lock_member_invoices(target_gym_id, member);
    if k is not null then
        done := private.keyed_row(target_gym_id, k, 'payments');
        if done is not null then
            return jsonb_build_object('repeated', true,
                'invoice', (select to_jsonb(p) from public.payments p
                             where p."gymId" = target_gym_id and p."id" = done));
        end if;
    end if;

    select to_jsonb(p) into other from public.payments p
     where p."gymId" = target_gym_id and p."memberId" = member and not private.is_gym_invoice(p)
       and lower(btrim(coalesce(p."extraSession", ''))) = session
       and not (p."id" = any (coalesce(seen_ids, '{}')))
     order by p."date" desc nulls last, p."id" desc
     limit 1;
    if other is not null then
        raise exception 'Another extras invoice of this session was added meanwhile'
            using errcode = '40001', detail = other::text;
    end if;

    return jsonb_build_object('repeated', false,
        'invoice', private.insert_invoice(invoice || jsonb_build_object('gymId', target_gym_id)));
end
$$;

-- 4. ---------------------------------------------------------------------------------------

create function public.delete_invoice(target_gym_id text, invoice_id text, seen_version bigint,
                                      write_key text default null, seen_gym_invoices text[] default null,
                                      member_rollback jsonb default null)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    inv public.payments;
    other jsonb;
    changed int;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if member_rollback is not null and jsonb_typeof(member_rollback) <> 'object' then
        raise exception 'member_rollback must be an object' using errcode = '22023';
    end if;

    select * into inv from public.payments p where p."gymId" = target_gym_id and p."id" = invoice_id;
    if found then
        perform private.lock_member_invoices(target_gym_id, inv."memberId");
    end if;
    if write_key is not null and private.keyed_row(target_gym_id, write_key, 'payments') is not null then
        return jsonb_build_object('repeated', true, 'id', invoice_id);
    end if;
    select * into inv from public.payments p
     where p."gymId" = target_gym_id and p."id" = invoice_id
       for update;
    if not found then
        raise exception 'Invoice % not found', invoice_id using errcode = 'P0002';
    end if;
    if seen_version is not null and inv."rowVersion" <> seen_version then
        raise exception 'The invoice was changed on another desk meanwhile'
            using errcode = '40001', detail = jsonb_build_object('invoice', to_jsonb(inv))::text;
    end if;
    if seen_gym_invoices is not null then
        select to_jsonb(p) into other from public.payments p
         where p."gymId" = target_gym_id and p."memberId" = inv."memberId" and private.is_gym_invoice(p)
           and not (p."id" = any (seen_gym_invoices))
         order by p."date" desc nulls last, p."id" desc
         limit 1;
        if other is not null then
            raise exception 'The member got another invoice meanwhile'
                using errcode = '40001', detail = jsonb_build_object('memberInvoice', other)::text;
        end if;
    end if;

    if member_rollback is not null then
        update public.members u set
            "plan"         = case when member_rollback ? 'plan' then member_rollback ->> 'plan' else u."plan" end,
            "startDate"    = case when member_rollback ? 'startDate'
                                  then (member_rollback ->> 'startDate')::timestamp else u."startDate" end,
            "endDate"      = case when member_rollback ? 'endDate'
                                  then (member_rollback ->> 'endDate')::timestamp else u."endDate" end,
            "extraSession" = case when member_rollback ? 'extraSession'
                                  then member_rollback ->> 'extraSession' else u."extraSession" end,
            "extraPlan"    = case when member_rollback ? 'extraPlan'
                                  then member_rollback ->> 'extraPlan' else u."extraPlan" end,
            "vip"          = case when member_rollback ? 'vip'
                                  then coalesce((member_rollback ->> 'vip')::boolean, false) else u."vip" end,
            "batch"        = case when member_rollback ? 'batch' then member_rollback ->> 'batch' else u."batch" end,
            "updatedAt"    = case when member_rollback ? 'updatedAt'
                                  then (member_rollback ->> 'updatedAt')::timestamp else u."updatedAt" end
         where u."gymId" = target_gym_id and u."id" = inv."memberId";
        get diagnostics changed = row_count;
        if changed = 0 then
            raise exception 'The member could not be rolled back: not found, or not allowed'
                using errcode = '42501';
        end if;
    end if;

    delete from public.payments p where p."gymId" = target_gym_id and p."id" = invoice_id;
    get diagnostics changed = row_count;
    if changed = 0 then
        raise exception 'The invoice could not be deleted: not allowed' using errcode = '42501';
    end if;
    if write_key is not null then
        perform private.record_write_key(target_gym_id, write_key, 'payments', invoice_id);
    end if;
    return jsonb_build_object('repeated', false, 'id', invoice_id);
end
$$;

revoke execute on all functions in schema private from public;
grant execute on function private.record_write_key(text, text, text, text), private.keyed_row(text, text, text),
    private.seen_text_differs(text, jsonb, text), private.seen_time_differs(timestamp, jsonb, text),
    private.is_gym_invoice(public.payments), private.insert_invoice(jsonb),
    private.lock_member_invoices(text, text)
    to authenticated, service_role;
revoke execute on function public.renew_member(text, text, jsonb, jsonb, jsonb) from public, anon;
revoke execute on function public.add_extra_invoice(text, jsonb, text[]) from public, anon;
revoke execute on function public.delete_invoice(text, text, bigint, text, text[], jsonb) from public, anon;
grant execute on function public.renew_member(text, text, jsonb, jsonb, jsonb) to authenticated, service_role;
grant execute on function public.add_extra_invoice(text, jsonb, text[]) to authenticated, service_role;
grant execute on function public.delete_invoice(text, text, bigint, text, text[], jsonb)
    to authenticated, service_role;
