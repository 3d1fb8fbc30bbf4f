-- Money is finite and fits, whoever writes it (the program, a caller through the API, the
-- service key):
--
-- 1. No amount holds NaN or Infinity, nor a value beyond 10^15 either way (every whole
--    amount up to there is exact in the desks' double numbers, and no statistic summed from
--    such amounts can grow past what they hold). The amounts are the invoices' price, extra
--    price, enrollment fee, discount, subtotal, tax rate and amount, total, paid and
--    remaining; the settings' tax rates and enrollment fee; the amounts of an invoice's
--    payment history and the plan prices of the catalogue (JSON: a number, or a text that
--    reads as one); the statistics' collection and revenue (these only finite: they are sums).
--
-- 2. A new invoice is stored only with no negative amount and 0 <= paid <= total, its
--    payment history paying no more than its paid amount, however it is inserted (an upsert
--    that adds it too; one that meets a stored invoice is an update of it). An update writes
--    no negative amount either; what an update may do to the paid amount stays as 027 has it
--    (it never grows past the total). Rows stored before this stay as they are.
--
--    A paid amount that grows on a stored invoice may reach its total as stored, not only the
--    total rounded: an invoice of 99.40 paid in full holds 99.40, which is more than 99.
--
-- 3. Amounts stored before this that were not finite (or beyond the bound) read as no amount:
--    they become null, as the statistics already read a value that is no number, and the
--    statistics of the gyms concerned are built again from the rows, so none of them reads
--    NaN.

-- Helpers ------------------------------------------------------------------------------------

-- An amount that fits: null, or finite and within 10^15 either way (NaN compares above
-- every number, so it fails the upper bound).
create function private.money_fits(v numeric) returns boolean
language sql immutable parallel safe
as $$
    select v is null or (v operator(pg_catalog.>) -1e15 and v operator(pg_catalog.<) 1e15)
$$;

-- A JSON amount as a number: a JSON number, or a text that reads as a number (with an
-- exponent of three digits at most); null for anything else.
create function private.json_amount(v jsonb) returns numeric
language sql immutable parallel safe
as $$
    select case pg_catalog.jsonb_typeof(v)
               when 'number' then v::numeric
               when 'string' then
                   case when (v operator(pg_catalog.#>>) '{}') operator(pg_catalog.~) '^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]{1,3})?\s*$'
                        then (v operator(pg_catalog.#>>) '{}')::numeric end
           end
$$;

-- A JSON amount that fits: one that is no number at all (missing, null, a word) is left to
-- the readers, which count it as nothing; a text that reads as NaN or Infinity, or as a
-- number with a longer exponent, does not fit.
create function private.json_money_fits(v jsonb) returns boolean
language sql immutable parallel safe
as $$
    select case
             when pg_catalog.jsonb_typeof(v) = 'string'
                  and (v operator(pg_catalog.#>>) '{}') operator(pg_catalog.~*) '^\s*[+-]?(nan|inf|infinity|[0-9.]+e[+-]?[0-9]{4,})\s*$'
                 then false
             else private.money_fits(private.json_amount(v))
           end
$$;

-- The amounts of a payment history (a JSON list of {amount, mode, time}); none for a value
-- that is no list.
create function private.history_amounts(history jsonb) returns table (entry jsonb, amount jsonb)
language sql immutable parallel safe
as $$
    select h.value, h.value operator(pg_catalog.->) 'amount'
      from pg_catalog.jsonb_array_elements(
               case when pg_catalog.jsonb_typeof(history) = 'array' then history else '[]'::jsonb end) h
$$;

-- The plan entries of a catalogue row: its plans, and the plans of its extra sessions
-- (sessions may be plain texts, which have none).
create function private.catalogue_plans(plans jsonb, sessions jsonb) returns table (entry jsonb)
language sql immutable parallel safe
as $$
    select p.value
      from pg_catalog.jsonb_array_elements(
               case when pg_catalog.jsonb_typeof(plans) = 'array' then plans else '[]'::jsonb end) p
    union all
    select p.value
      from pg_catalog.jsonb_array_elements(
               case when pg_catalog.jsonb_typeof(sessions) = 'array' then sessions else '[]'::jsonb end) s
     cross join lateral pg_catalog.jsonb_array_elements(
               case when pg_catalog.jsonb_typeof(s.value operator(pg_catalog.->) 'plans') = 'array'
                    then s.value operator(pg_catalog.->) 'plans' else '[]'::jsonb end) p
$$;

-- The statistics read a history amount that does not fit as no amount, as they read one
-- that is no number (stored rows may still hold such entries).
-- (One expression of its own, as before, so that the planner still inlines it.)
create or replace function private.try_numeric(v jsonb) returns numeric
language sql immutable
as $$
    select case pg_catalog.jsonb_typeof(v)
               when 'number' then
                   case when v::numeric operator(pg_catalog.>) -1e15 and v::numeric operator(pg_catalog.<) 1e15
                        then v::numeric end
               when 'string' then
                   case when (v operator(pg_catalog.#>>) '{}') operator(pg_catalog.~) '^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]{1,3})?\s*$'
                        then case when (v operator(pg_catalog.#>>) '{}')::numeric operator(pg_catalog.>) -1e15
                                       and (v operator(pg_catalog.#>>) '{}')::numeric operator(pg_catalog.<) 1e15
                                  then (v operator(pg_catalog.#>>) '{}')::numeric end
                   end
           end
$$;

-- New invoices and their changes --------------------------------------------------------------

create function private.payments_money_rules() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    inserting boolean := tg_op = 'INSERT';
    n jsonb := to_jsonb(new);
    o jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
    col text;
    v numeric;
    listed numeric;
begin
    if inserting then
        -- An upsert of a stored invoice is no new invoice: it becomes the update of the stored
        -- row, checked as one (the row stays locked until then, so it cannot go meanwhile).
        perform 1 from public.payments p where p."id" = new."id" for key share;
        if found then
            return new;
        end if;
    end if;
    -- every amount of a new invoice, and each one an update changes
    foreach col in array array['price', 'extraPrice', 'enrollmentFee', 'discount', 'subtotal', 'gstRate',
                               'gstAmount', 'total', 'paid', 'remaining'] loop
        continue when not inserting and (n -> col) is not distinct from (o -> col);
        v := (n ->> col)::numeric;
        if not private.money_fits(v) then
            raise exception 'The invoice''s % is not an amount of money (%)', col, v
                using errcode = '23514', detail = jsonb_build_object(col, n -> col)::text;
        end if;
        if v < 0 then
            raise exception 'The invoice''s % may not be negative (%)', col, v
                using errcode = '23514', detail = jsonb_build_object(col, n -> col)::text;
        end if;
    end loop;

    -- payment history entries the write brings: amounts that fit and are not negative
    if inserting or n -> 'paymentsHistory' is distinct from o -> 'paymentsHistory' then
        if exists (select 1 from private.history_amounts(new."paymentsHistory") h
                    where (not private.json_money_fits(h.amount) or private.json_amount(h.amount) < 0)
                      and (inserting or not exists (select 1 from private.history_amounts(old."paymentsHistory") p
                                                     where p.entry = h.entry))) then
            raise exception 'A payment of the invoice''s history is not an amount of money it can hold'
                using errcode = '23514', detail = jsonb_build_object('paymentsHistory', n -> 'paymentsHistory')::text;
        end if;
    end if;

    if not inserting then
        return new;
    end if;
    -- a new invoice is paid within its total (compared rounded, as every screen shows it)
    if coalesce(new."paid", 0) > 0
       and (new."total" is null or new."paid" > greatest(new."total", round(new."total"))) then
        raise exception 'The paid amount % is more than the invoice total %', new."paid", coalesce(new."total"::text, 'none')
            using errcode = '23514',
                  detail = jsonb_build_object('total', new."total", 'paid', new."paid")::text;
    end if;
    select coalesce(sum(private.json_amount(h.amount)), 0) into listed
      from private.history_amounts(new."paymentsHistory") h;
    if listed > coalesce(new."paid", 0) then
        raise exception 'The payment history adds up to %, more than the paid amount %', listed, coalesce(new."paid", 0)
            using errcode = '23514',
                  detail = jsonb_build_object('history', listed, 'paid', new."paid")::text;
    end if;
    return new;
end
$$;

create trigger payments_money_rules before insert or update on public.payments
    for each row execute function private.payments_money_rules();

-- A payment may bring the paid amount up to the total as stored or as shown (rounded),
-- whichever is more.
create or replace function private.payments_paid_within_total() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if new."total" is null or new."paid" is null or new."paid" <= coalesce(old."paid", 0) then
        return new;
    end if;
    if new."paid" > greatest(new."total", round(new."total")) then
        raise exception 'The paid amount % is more than the invoice total %', new."paid", new."total"
            using errcode = '23514',
                  detail = jsonb_build_object('total', new."total", 'paid', new."paid",
                                              'paidBefore', old."paid")::text;
    end if;
    return new;
end
$$;

-- The catalogue's plan prices -----------------------------------------------------------------

create function private.categories_money_rules() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if exists (select 1 from private.catalogue_plans(new."plans", new."sessions") e
                where pg_catalog.jsonb_typeof(e.entry) = 'object'
                  and not private.json_money_fits(e.entry -> 'price')
                  and (tg_op = 'INSERT'
                       or not exists (select 1 from private.catalogue_plans(old."plans", old."sessions") p
                                       where p.entry = e.entry))) then
        raise exception 'A plan''s price is not an amount of money the catalogue can hold'
            using errcode = '23514';
    end if;
    return new;
end
$$;

create trigger categories_money_rules before insert or update of "plans", "sessions" on public.categories
    for each row execute function private.categories_money_rules();

-- What is stored already ----------------------------------------------------------------------

-- Whether every amount column of a stored invoice fits.
create function private.invoice_amounts_fit(p public.payments) returns boolean
language sql immutable
as $$
    select private.money_fits(p."price") and private.money_fits(p."extraPrice")
       and private.money_fits(p."enrollmentFee") and private.money_fits(p."discount")
       and private.money_fits(p."subtotal") and private.money_fits(p."gstRate")
       and private.money_fits(p."gstAmount") and private.money_fits(p."total")
       and private.money_fits(p."paid") and private.money_fits(p."remaining")
$$;

do $$
declare
    gyms text[];
    g text;
begin
    select coalesce(array_agg(distinct p."gymId"), '{}') into gyms
      from public.payments p
     where not private.invoice_amounts_fit(p)
        or exists (select 1 from private.history_amounts(p."paymentsHistory") h
                    where not private.money_fits(private.json_amount(h.amount)));

    -- A due worked out from an amount that was no number is none either.
    update public.payments p set
        "price"         = case when private.money_fits(p."price") then p."price" end,
        "extraPrice"    = case when private.money_fits(p."extraPrice") then p."extraPrice" end,
        "enrollmentFee" = case when private.money_fits(p."enrollmentFee") then p."enrollmentFee" end,
        "discount"      = case when private.money_fits(p."discount") then p."discount" end,
        "subtotal"      = case when private.money_fits(p."subtotal") then p."subtotal" end,
        "gstRate"       = case when private.money_fits(p."gstRate") then p."gstRate" end,
        "gstAmount"     = case when private.money_fits(p."gstAmount") then p."gstAmount" end,
        "total"         = case when private.money_fits(p."total") then p."total" end,
        "paid"          = case when private.money_fits(p."paid") then p."paid" end,
        "remaining"     = case when private.money_fits(p."remaining") and private.money_fits(p."total")
                                    and private.money_fits(p."paid") then p."remaining" end
     where not private.invoice_amounts_fit(p);

    update public.settings s set
        "gstRate"       = case when private.money_fits(s."gstRate") then s."gstRate" end,
        "enrollmentFee" = case when private.money_fits(s."enrollmentFee") then s."enrollmentFee" end,
        "cgst"          = case when private.money_fits(s."cgst") then s."cgst" end,
        "sgst"          = case when private.money_fits(s."sgst") then s."sgst" end
     where not (private.money_fits(s."gstRate") and private.money_fits(s."enrollmentFee")
                and private.money_fits(s."cgst") and private.money_fits(s."sgst"));

    -- gyms whose running sums or statistics took a value that was no number
    gyms := gyms
        || array(select t.gym_id from private.gym_totals t where t.due_amount in ('NaN', 'Infinity', '-Infinity'))
        || array(select r.gym_id from private.gym_revenue r where r.amount in ('NaN', 'Infinity', '-Infinity'))
        || array(select d.gym_id from private.gym_revenue_days d where d.amount in ('NaN', 'Infinity', '-Infinity'))
        || array(select s."gymId" from public.stats s
                  where s."collection" in ('NaN', 'Infinity', '-Infinity')
                     or s."totalRevenue" in ('NaN', 'Infinity', '-Infinity'));
    for g in select distinct x from unnest(gyms) x order by 1 loop
        perform private.refresh_counts(g);
    end loop;
end
$$;

-- The amount columns --------------------------------------------------------------------------

alter table public.payments
    add constraint payments_price_fits check ("price" > -1e15 and "price" < 1e15),
    add constraint payments_extra_price_fits check ("extraPrice" > -1e15 and "extraPrice" < 1e15),
    add constraint payments_enrollment_fee_fits check ("enrollmentFee" > -1e15 and "enrollmentFee" < 1e15),
    add constraint payments_discount_fits check ("discount" > -1e15 and "discount" < 1e15),
    add constraint payments_subtotal_fits check ("subtotal" > -1e15 and "subtotal" < 1e15),
    add constraint payments_gst_rate_fits check ("gstRate" > -1e15 and "gstRate" < 1e15),
    add constraint payments_gst_amount_fits check ("gstAmount" > -1e15 and "gstAmount" < 1e15),
    add constraint payments_total_fits check ("total" > -1e15 and "total" < 1e15),
    add constraint payments_paid_fits check ("paid" > -1e15 and "paid" < 1e15),
    add constraint payments_remaining_fits check ("remaining" > -1e15 and "remaining" < 1e15);

alter table public.settings
    add constraint settings_gst_rate_fits check ("gstRate" > -1e15 and "gstRate" < 1e15),
    add constraint settings_enrollment_fee_fits check ("enrollmentFee" > -1e15 and "enrollmentFee" < 1e15),
    add constraint settings_cgst_fits check ("cgst" > -1e15 and "cgst" < 1e15),
    add constraint settings_sgst_fits check ("sgst" > -1e15 and "sgst" < 1e15);

alter table public.stats
    add constraint stats_collection_finite
        check ("collection" is null or "collection" not in ('NaN', 'Infinity', '-Infinity')),
    add constraint stats_total_revenue_finite
        check ("totalRevenue" is null or "totalRevenue" not in ('NaN', 'Infinity', '-Infinity'));

revoke execute on all functions in schema private from public;
