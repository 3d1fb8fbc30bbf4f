-- Money writes stored whole, each with its activity-log row, in one call.
--
-- A payment, a renewal, an admission, an invoice edit and an invoice deletion each store their
-- rows and the activity-log row that tells of them in one transaction: both are stored or
-- neither is. A desk whose write got no answer finds the log row there exactly when the write
-- is; nobody has to write it later, and nothing is stored that the log does not tell of.
--
-- The log row comes as the desk makes it (its operator, its texts, its meta), as a JSON object
-- of the columns of public.logs; the gym is the call's. The caller's rights on public.logs
-- hold as for a direct insert.
--
-- 1. record_payment applies a payment's columns to an invoice over the row version the desk
--    saw, and stores its log row. When the invoice changed meanwhile nothing is stored and
--    the call answers the invoice as it stands ("applied": false): the desk works the payment
--    out on it again, or refuses it as it does for any payment that no longer fits.
--    save_invoice_edit does the same for an invoice edit, with the member's new period when
--    the edit moves it.
--
-- 2. admit_member stores a new member, his admission invoice (none for a VIP) and the log row
--    together: an admission is never half stored.
--
-- 3. renew_member and delete_invoice take the log row too.
--
-- Each call with a write key answers a key its caller stored already with what that write
-- stored ("repeated": true), and refuses one its caller gave up (write_keys_void).

-- The log row of a money write; none when the write is not logged.
create function private.insert_log(gym text, entry jsonb) returns void
language plpgsql security invoker set search_path = ''
as $$
begin
    if entry is null or jsonb_typeof(entry) = 'null' then
        return;
    end if;
    if jsonb_typeof(entry) <> 'object' then
        raise exception 'The log row must be an object' using errcode = '22023';
    end if;
    insert into public.logs ("gymId", "action", "target", "targetId", "targetName", "targetPhone",
                             "operator", "meta", "createdAt")
    values (gym, entry ->> 'action', entry ->> 'target', entry ->> 'targetId', entry ->> 'targetName',
            entry ->> 'targetPhone', nullif(entry -> 'operator', 'null'::jsonb),
            coalesce(nullif(entry -> 'meta', 'null'::jsonb), '{}'::jsonb),
            nullif(entry ->> 'createdAt', '')::timestamp);
end
$$;

-- Inserts a member from his JSON form: the columns it names, the others take their defaults.
create function private.insert_member(member jsonb) returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    columns text;
    saved jsonb;
begin
    select string_agg(quote_ident(a.attname), ', ' order by a.attnum) into columns
      from pg_catalog.pg_attribute a
     where a.attrelid = 'public.members'::regclass and a.attnum > 0 and not a.attisdropped
       and member ? a.attname;
    execute format('insert into public.members as m (%1$s) select %1$s from '
                   'jsonb_populate_record(null::public.members, $1) returning to_jsonb(m.*)', columns)
       using member into saved;
    return saved;
end
$$;

-- Writes the columns an invoice change names over the row version the desk saw; the stored
-- row, or null when that version is no longer the stored one (or the caller may not change
-- the invoice).
create function private.update_invoice_over_seen(gym text, invoice_id text, seen_version bigint,
                                                 changes jsonb) returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    columns text;
    saved jsonb;
begin
    select string_agg(quote_ident(a.attname), ', ' order by a.attnum) into columns
      from pg_catalog.pg_attribute a
     where a.attrelid = 'public.payments'::regclass and a.attnum > 0 and not a.attisdropped
       and a.attname not in ('id', 'gymId', 'rowVersion') and changes ? a.attname;
    if columns is null then
        raise exception 'The change names no column of the invoice' using errcode = '22023';
    end if;
    execute format('update public.payments as p set (%1$s) = (select %1$s from '
                   'jsonb_populate_record(null::public.payments, $1)) '
                   'where p."gymId" = $2 and p."id" = $3 and p."rowVersion" = $4 '
                   'returning to_jsonb(p.*)', columns)
       using changes, gym, invoice_id, seen_version into saved;
    return saved;
end
$$;

-- The stored invoice of a gym as JSON, or null.
create function private.invoice_row(gym text, invoice_id text) returns jsonb
language sql stable security invoker set search_path = ''
as $$
    select to_jsonb(p) from public.payments p where p."gymId" = gym and p."id" = invoice_id
$$;

-- Whether an invoice is the member's latest gym invoice (by its date, else its time; the
-- later id between two of one time), the one whose period the member is on.
create function private.is_latest_gym_invoice(gym text, invoice jsonb) returns boolean
language sql stable security invoker set search_path = ''
as $$
    select coalesce((select p."id" = invoice ->> 'id' from public.payments p
                      where p."gymId" = gym and p."memberId" = invoice ->> 'memberId'
                        and private.is_gym_invoice(p)
                      order by coalesce(p."date", p."time") desc nulls last, p."id" desc
                      limit 1), false)
$$;

-- An invoice change over the version the desk saw, with the member's period when given (taken
-- only when the invoice is his latest gym invoice: a correction of an older one leaves him on
-- his latest), and the log row; see record_payment.
create function private.invoice_change(gym text, invoice_id text, seen_version bigint, changes jsonb,
                                       period jsonb, entry jsonb) returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    k text := changes ->> 'writeKey';
    done text;
    saved jsonb;
    changed int;
begin
    if gym is null or not private.can_manage(gym) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(changes) is distinct from 'object'
       or (period is not null and jsonb_typeof(period) not in ('object', 'null')) then
        raise exception 'The change and the period must be objects' using errcode = '22023';
    end if;
    if k is not null then
        done := private.keyed_row(gym, k, 'payments');
        if done is not null then
            return jsonb_build_object('repeated', true, 'applied', false,
                                      'invoice', private.invoice_row(gym, done));
        end if;
    end if;

    saved := private.update_invoice_over_seen(gym, invoice_id, seen_version, changes);
    if saved is null then
        return jsonb_build_object('repeated', false, 'applied', false,
                                  'invoice', private.invoice_row(gym, invoice_id));
    end if;
    if period is not null and jsonb_typeof(period) = 'object' and private.is_latest_gym_invoice(gym, saved) then
        update public.members u set
            "plan"      = case when period ? 'plan' then period ->> 'plan' else u."plan" end,
            "startDate" = case when period ? 'startDate' then (period ->> 'startDate')::timestamp
                               else u."startDate" end,
            "endDate"   = case when period ? 'endDate' then (period ->> 'endDate')::timestamp
                               else u."endDate" end,
            "updatedAt" = case when period ? 'updatedAt' then (period ->> 'updatedAt')::timestamp
                               else u."updatedAt" end
         where u."gymId" = gym and u."id" = saved ->> 'memberId';
        get diagnostics changed = row_count;
        if changed = 0 then
            raise exception 'The member of the invoice could not be changed: not found, or not allowed'
                using errcode = '42501';
        end if;
    end if;
    perform private.insert_log(gym, entry);
    return jsonb_build_object('repeated', false, 'applied', true, 'invoice', saved);
end
$$;

-- 1. ---------------------------------------------------------------------------------------

create function public.record_payment(target_gym_id text, invoice_id text, seen_version bigint,
                                      payment jsonb, log jsonb default null)
returns jsonb
language sql security invoker set search_path = ''
as $$
    select private.invoice_change(target_gym_id, invoice_id, seen_version, payment, null, log)
$$;

create function public.save_invoice_edit(target_gym_id text, invoice_id text, seen_version bigint,
                                         changes jsonb, member_period jsonb default null,
                                         log jsonb default null)
returns jsonb
language sql security invoker set search_path = ''
as $$
    select private.invoice_change(target_gym_id, invoice_id, seen_version, changes, member_period, log)
$$;

-- 2. ---------------------------------------------------------------------------------------

create function public.admit_member(target_gym_id text, member jsonb, invoice jsonb default null,
                                    log jsonb default null)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    k text := member ->> 'writeKey';
    done text;
    saved_member jsonb;
    saved_invoice jsonb;
begin
    if target_gym_id is null or not private.can_read(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(member) is distinct from 'object' or coalesce(member ->> 'id', '') = ''
       or coalesce(member ->> 'gymId', target_gym_id) <> target_gym_id then
        raise exception 'The member must be an object with an id' using errcode = '22023';
    end if;
    if invoice is not null and jsonb_typeof(invoice) <> 'null'
       and (jsonb_typeof(invoice) <> 'object' or invoice ->> 'memberId' is distinct from member ->> 'id'
            or coalesce(invoice ->> 'gymId', target_gym_id) <> target_gym_id) then
        raise exception 'The invoice is not this member''s' using errcode = '22023';
    end if;
    if k is not null then
        done := private.keyed_row(target_gym_id, k, 'members');
        if done is not null then
            select to_jsonb(m) into saved_member from public.members m
             where m."gymId" = target_gym_id and m."id" = done;
            if invoice ->> 'writeKey' is not null then
                saved_invoice := private.invoice_row(target_gym_id,
                    private.keyed_row(target_gym_id, invoice ->> 'writeKey', 'payments'));
            end if;
            return jsonb_build_object('repeated', true, 'member', saved_member, 'invoice', saved_invoice);
        end if;
    end if;

    saved_member := private.insert_member(member || jsonb_build_object('gymId', target_gym_id));
    if invoice is not null and jsonb_typeof(invoice) = 'object' then
        saved_invoice := private.insert_invoice(invoice || jsonb_build_object('gymId', target_gym_id));
    end if;
    perform private.insert_log(target_gym_id, log);
    return jsonb_build_object('repeated', false, 'member', saved_member, 'invoice', saved_invoice);
end
$$;

-- 3. ---------------------------------------------------------------------------------------

-- renew_member as before, with its log row stored in the same transaction.
drop function public.renew_member(text, text, jsonb, jsonb, jsonb);
create function public.renew_member(target_gym_id text, target_member_id text, seen jsonb, period jsonb,
                                    invoice jsonb, log jsonb default null)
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
                'invoice', private.invoice_row(target_gym_id, done));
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
    perform private.insert_log(target_gym_id, log);
    return jsonb_build_object('repeated', false, 'member', saved_member, 'invoice', saved_invoice);
end
$$;

-- delete_invoice as before, with its log row stored in the same transaction.
drop function public.delete_invoice(text, text, bigint, text, text[], jsonb);
create function public.delete_invoice(target_gym_id text, invoice_id text, seen_version bigint,
                                      write_key text default null, seen_gym_invoices text[] default null,
                                      member_rollback jsonb default null, log jsonb default null)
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
    perform private.insert_log(target_gym_id, log);
    return jsonb_build_object('repeated', false, 'id', invoice_id);
end
$$;

revoke execute on function private.insert_log(text, jsonb), private.insert_member(jsonb),
    private.update_invoice_over_seen(text, text, bigint, jsonb), private.invoice_row(text, text),
    private.is_latest_gym_invoice(text, jsonb),
    private.invoice_change(text, text, bigint, jsonb, jsonb, jsonb) from public;
grant execute on function private.insert_log(text, jsonb), private.insert_member(jsonb),
    private.update_invoice_over_seen(text, text, bigint, jsonb), private.invoice_row(text, text),
    private.is_latest_gym_invoice(text, jsonb),
    private.invoice_change(text, text, bigint, jsonb, jsonb, jsonb) to authenticated, service_role;

revoke execute on function public.record_payment(text, text, bigint, jsonb, jsonb),
    public.save_invoice_edit(text, text, bigint, jsonb, jsonb, jsonb),
    public.admit_member(text, jsonb, jsonb, jsonb),
    public.renew_member(text, text, jsonb, jsonb, jsonb, jsonb),
    public.delete_invoice(text, text, bigint, text, text[], jsonb, jsonb) from public, anon;
grant execute on function public.record_payment(text, text, bigint, jsonb, jsonb),
    public.save_invoice_edit(text, text, bigint, jsonb, jsonb, jsonb),
    public.admit_member(text, jsonb, jsonb, jsonb),
    public.renew_member(text, text, jsonb, jsonb, jsonb, jsonb),
    public.delete_invoice(text, text, bigint, text, text[], jsonb, jsonb) to authenticated, service_role;
