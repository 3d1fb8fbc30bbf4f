-- Two desks of one gym working on the same rows at once.
--
-- 1. An invoice is never paid beyond its total. A payment raises the paid amount of the
--    invoice as stored; when another desk collected the due meanwhile, the second payment no
--    longer fits and is refused here too, whoever sends it (the program or a caller through
--    the API). Only a paid amount that grows on a stored invoice is checked: a correction that
--    lowers the total below what was paid, or an invoice that was over-paid before this rule,
--    stays writable, and a new invoice is written as its writer made it. Totals with
--    decimals are compared rounded, as every screen shows them.
--
-- 2. The plan catalogue rows count their versions as members and invoices do, so a desk that
--    changes one plan writes the catalogue only over the version it read, and otherwise makes
--    its change again on the catalogue as stored: another desk's plans are never written over.
--
-- 3. A member's details are saved over what the desk saw: save_member_edit takes, besides the
--    changed fields, the values this desk saw of them (`seen`). A field that another desk
--    changed meanwhile to something else is not written over: the save is refused with
--    SQLSTATE 40001 and the detail names each such field with its stored value, as a JSON
--    object. Without `seen` the function saves as before.

-- 1. ---------------------------------------------------------------------------------------

create function private.payments_paid_within_total() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if new."total" is null or new."paid" is null or new."paid" <= coalesce(old."paid", 0) then
        return new;
    end if;
    if new."paid" > round(new."total") then
        raise exception 'The paid amount % is more than the invoice total %', new."paid", new."total"
            using errcode = '23514',
                  detail = jsonb_build_object('total', new."total", 'paid', new."paid",
                                              'paidBefore', old."paid")::text;
    end if;
    return new;
end
$$;

create trigger payments_paid_within_total before update of "paid", "total" on public.payments
    for each row execute function private.payments_paid_within_total();

-- 2. ---------------------------------------------------------------------------------------

alter table public.categories add column "rowVersion" bigint not null default 1;

create trigger categories_row_version_insert before insert on public.categories
    for each row execute function private.next_row_version();
create trigger categories_row_version before update on public.categories
    for each row execute function private.next_row_version();

-- 3. ---------------------------------------------------------------------------------------

drop function public.save_member_edit(text, text, text, jsonb);

create function public.save_member_edit(target_gym_id text, old_member_id text, new_member_id text,
                                        changes jsonb, seen jsonb default null)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    new_id text := btrim(coalesce(new_member_id, ''));
    c jsonb := coalesce(changes, '{}'::jsonb);
    s jsonb := seen;
    current jsonb;
    field text;
    stored_text text;
    seen_text text;
    wanted_text text;
    conflicts jsonb := '{}'::jsonb;
    saved jsonb;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(c) <> 'object' then
        raise exception 'The changes must be an object' using errcode = '22023';
    end if;
    if s is not null and jsonb_typeof(s) <> 'object' then
        raise exception 'The seen values must be an object' using errcode = '22023';
    end if;
    -- Refuses an empty or taken id and a missing member; locks the member row first, so of
    -- two desks changing the same member one waits and then works on what the other stored.
    current := public.change_member_id(target_gym_id, old_member_id, new_id);

    if s is not null then
        for field in select k from jsonb_object_keys(c) k
                      where k in ('name', 'phone', 'address', 'birthdate', 'gender') and s ? k loop
            -- Null and empty text alike; a birth date by its day.
            stored_text := coalesce(current ->> field, '');
            seen_text := coalesce(s ->> field, '');
            wanted_text := coalesce(c ->> field, '');
            if field = 'birthdate' then
                stored_text := left(stored_text, 10);
                seen_text := left(seen_text, 10);
                wanted_text := left(wanted_text, 10);
            end if;
            if stored_text <> seen_text and stored_text <> wanted_text then
                conflicts := conflicts || jsonb_build_object(field, current -> field);
            end if;
        end loop;
        if conflicts <> '{}'::jsonb then
            raise exception 'The member was changed on another desk meanwhile'
                using errcode = '40001', detail = conflicts::text;
        end if;
    end if;

    update public.members m set
        "name"      = case when c ? 'name' then c->>'name' else m."name" end,
        "nameLower" = case when c ? 'nameLower' then c->>'nameLower' else m."nameLower" end,
        "phone"     = case when c ? 'phone' then c->>'phone' else m."phone" end,
        "phoneStr"  = case when c ? 'phoneStr' then c->>'phoneStr' else m."phoneStr" end,
        "address"   = case when c ? 'address' then c->>'address' else m."address" end,
        "birthdate" = case when c ? 'birthdate' then (c->>'birthdate')::date else m."birthdate" end,
        "gender"    = case when c ? 'gender' then c->>'gender' else m."gender" end,
        "updatedAt" = case when c ? 'updatedAt' then (c->>'updatedAt')::timestamp else m."updatedAt" end
     where m."gymId" = target_gym_id and m."id" = new_id
    returning to_jsonb(m) into saved;
    if saved is null then
        raise exception 'Member % not found', new_id using errcode = 'P0002';
    end if;

    -- The member's invoices carry his name; they follow an id change.
    if new_id <> old_member_id then
        update public.payments p set
            "memberName" = saved->>'name',
            "updatedAt"  = coalesce((saved->>'updatedAt')::timestamp, p."updatedAt")
         where p."gymId" = target_gym_id and p."memberId" = new_id;
    end if;
    return saved;
end
$$;

revoke execute on all functions in schema private from public;
revoke execute on function public.save_member_edit(text, text, text, jsonb, jsonb) from public, anon;
grant execute on function public.save_member_edit(text, text, text, jsonb, jsonb) to authenticated, service_role;
