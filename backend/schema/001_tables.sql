-- Tables, keys, grants and the realtime publication.
--
-- Column names are the ones the application reads and writes: camel case in most tables,
-- snake case in gym_members and device_commands, mixed in quembra_devices. Dates written by
-- the application are local date-times without a zone (timestamp), money is numeric (whole
-- amounts stay whole, decimals keep their decimals), lists and maps are jsonb.
-- No table holds a password: sign-in secrets live only in the auth service.

-- Accounts ------------------------------------------------------------------------------

create table public.gyms (
    "gymId"     text primary key check ("gymId" ~ '^GYM[0-9]{3,}$'),
    "name"      text,
    "ownerUid"  text not null,
    "createdAt" timestamp
);
create index gyms_owner_idx on public.gyms ("ownerUid");

create table public.users (
    "id"               text primary key,
    "name"             text,
    "phone"            text,
    "role"             text,
    "activeRole"       text,
    "activeGymId"      text,
    "allowedGyms"      jsonb,
    "ownedGyms"        jsonb,
    "staffMemberships" jsonb,
    "updatedAt"        timestamp
);

create table public.staff (
    "id"        text primary key,
    "gymId"     text not null references public.gyms ("gymId") on delete cascade,
    "name"      text,
    "email"     text,
    "phone"     text,
    "role"      text,
    "staffType" text
);
create index staff_gym_idx on public.staff ("gymId");
create index staff_email_idx on public.staff (lower("email"));

create table public.trainers (
    "id"        text primary key,
    "gymId"     text not null references public.gyms ("gymId") on delete cascade,
    "name"      text,
    "phone"     text,
    "email"     text,
    "createdAt" timestamp
);
create index trainers_gym_idx on public.trainers ("gymId");

-- Business rows ---------------------------------------------------------------------------

-- Member ids repeat across gyms: every read and write names the gym and the id.
create table public.members (
    "gymId"        text not null references public.gyms ("gymId") on delete cascade,
    "id"           text not null,
    "name"         text,
    "address"      text,
    "gender"       text,
    "countryCode"  text,
    "phone"        text,
    "plan"         text,
    "extraSession" text,
    "extraPlan"    text,
    "vip"          boolean not null default false,
    "birthdate"    date,
    "nameLower"    text,
    "phoneStr"     text,
    "idStr"        text,
    "startDate"    timestamp,
    "endDate"      timestamp,
    "createdAt"    timestamp,
    "updatedAt"    timestamp,
    "avatarUrl"    text,
    "batch"        text,
    "batchName"    text,
    "blocked"      boolean not null default false,
    "markedOut"    boolean not null default false,
    "workoutPlan"  jsonb,
    primary key ("gymId", "id")
);
create index members_phone_idx on public.members ("phone");
create index members_gym_end_idx on public.members ("gymId", "endDate");
create index members_gym_name_idx on public.members ("gymId", "nameLower");

-- Invoices. The id is the creation time in milliseconds and is unique on its own; the member
-- key (gymId, memberId) lets a read embed the member (members!inner(createdAt)).
create table public.payments (
    "id"              text primary key,
    "gymId"           text not null,
    "invoiceNo"       bigint,
    "memberId"        text not null,
    "memberName"      text,
    "type"            text,
    "oldType"         text,
    "date"            timestamp,
    "startDate"       timestamp,
    "endDate"         timestamp,
    "plan"            text,
    "vip"             boolean default false,
    "batch"           text,
    "price"           numeric,
    "extraSession"    text,
    "extraPlan"       text,
    "extraPrice"      numeric,
    "enrollmentFee"   numeric,
    "discountType"    text,
    "discount"        numeric,
    "subtotal"        numeric,
    "gstEnabled"      boolean default false,
    "gstRate"         numeric,
    "gstAmount"       numeric,
    "total"           numeric,
    "paid"            numeric,
    "paymentMode"     text,
    "remaining"       numeric,
    "paymentsHistory" jsonb not null default '[]'::jsonb,
    "modifications"   jsonb,
    "time"            timestamp,
    "status"          text,
    "paidAt"          timestamp,
    "updatedAt"       timestamp,
    constraint payments_member_fkey foreign key ("gymId", "memberId")
        references public.members ("gymId", "id") on update cascade on delete cascade,
    -- Invoice numbers never repeat within a gym; a writer that loses the race takes the
    -- next number and tries again.
    constraint payments_invoice_no_key unique ("gymId", "invoiceNo")
);
create index payments_gym_date_idx on public.payments ("gymId", "date" desc);
create index payments_gym_member_idx on public.payments ("gymId", "memberId");

-- Batches are keyed by gym and name (the id is the name).
create table public.batches (
    "gymId" text not null references public.gyms ("gymId") on delete cascade,
    "id"    text not null,
    "name"  text,
    "from"  text,
    "to"    text,
    primary key ("gymId", "id")
);

-- Plan catalogue: rows "Gym" {plans} and "extras" {sessions, plans}.
create table public.categories (
    "gymId"     text not null references public.gyms ("gymId") on delete cascade,
    "id"        text not null,
    "name"      text,
    "plans"     jsonb,
    "sessions"  jsonb,
    "updatedAt" timestamp,
    primary key ("gymId", "id")
);

create table public.enquiries (
    "id"        text primary key,
    "gymId"     text not null references public.gyms ("gymId") on delete cascade,
    "name"      text,
    "gender"    text,
    "phone"     text,
    "address"   text,
    "comments"  text,
    "createdAt" timestamp
);
create index enquiries_gym_idx on public.enquiries ("gymId");

-- Settings rows "app" and "receipt" of a gym. Columns carry no defaults: a missing value
-- means "use the application's default", and the two rows share the table.
create table public.settings (
    "gymId"                     text not null references public.gyms ("gymId") on delete cascade,
    "id"                        text not null,
    -- row "app"
    "gstEnabled"                boolean,
    "gstRate"                   numeric,
    "enrollmentFee"             numeric,
    "currencyCode"              text,
    "taxLabel"                  text,
    "countryDialCode"           text,
    "trainerCanSeePersonalInfo" boolean,
    "trainerCanCallMembers"     boolean,
    "darkMode"                  boolean,
    "themeMode"                 text,
    "notifyExpired"             boolean,
    "notifyDue"                 boolean,
    "notifyTrainerActivity"     boolean,
    -- row "receipt"
    "gymName"                   text,
    "gstNumber"                 text,
    "address"                   text,
    "contactPhone"              text,
    "contactEmail"              text,
    "comments"                  text,
    "enableGst"                 boolean,
    "cgst"                      numeric,
    "sgst"                      numeric,
    "signatureUrl"              text,
    "updatedAt"                 timestamp,
    primary key ("gymId", "id")
);

-- Statistics kept by the database itself (rows "counts" and "expiry" of each gym); the
-- application only reads them.
create table public.stats (
    "gymId"        text not null references public.gyms ("gymId") on delete cascade,
    "id"           text not null,
    -- row "counts"
    "invoices"     jsonb,
    "due"          jsonb,
    "collection"   numeric,
    "paidCount"    integer,
    "admissions"   jsonb,
    "renewals"     integer,
    "totalRevenue" numeric,
    "thisMonth"    jsonb,
    "lastMonth"    jsonb,
    "yearly"       jsonb,
    "byPlan"       jsonb,
    -- row "expiry"
    "expired"      integer,
    "in7"          integer,
    "in10"         integer,
    "in15"         integer,
    "in30"         integer,
    -- both: the local day the figures were taken for, and when
    "day"          date,
    "timezone"     text,
    "updatedAt"    timestamptz,
    primary key ("gymId", "id")
);

create table public.logs (
    "id"          bigint generated always as identity primary key,
    "gymId"       text,
    "action"      text,
    "target"      text,
    "targetId"    text,
    "targetName"  text,
    "targetPhone" text,
    "operator"    jsonb,
    "meta"        jsonb not null default '{}'::jsonb,
    "createdAt"   timestamp
);
create index logs_gym_created_idx on public.logs ("gymId", "createdAt" desc);

-- Today's member events (admission, renewal, cleared dues, deletion), written by the
-- database's own triggers and read through get_today_notifications.
create table public.gym_notifications (
    "id"         bigint generated always as identity primary key,
    "gymId"      text not null references public.gyms ("gymId") on delete cascade,
    "memberId"   text,
    "memberName" text,
    "type"       text not null,
    "createdAt"  timestamptz not null default now()
);
create index gym_notifications_gym_idx on public.gym_notifications ("gymId", "createdAt");
create index gym_notifications_member_idx on public.gym_notifications ("gymId", "memberId");

-- Access control: gateways, their commands, card holders, door events -------------------

create table public.quembra_devices (
    "device_id"        text primary key,
    "gymId"            text references public.gyms ("gymId") on delete cascade,
    "status"           text not null default 'pending',
    "device_name"      text,
    "ip_address"       text,
    "firmware_version" text,
    "last_seen"        text,
    "approved_at"      timestamp
);
create index quembra_devices_gym_idx on public.quembra_devices ("gymId");

create table public.device_commands (
    "id"         text primary key default gen_random_uuid()::text,
    "gym_id"     text not null references public.gyms ("gymId") on delete cascade,
    "device_id"  text not null,
    "command"    text not null,
    "status"     text not null default 'pending',
    "result"     jsonb,
    "created_at" timestamptz not null default now()
);
create index device_commands_gym_idx on public.device_commands ("gym_id");

create table public.gym_members (
    "gym_id"    text not null references public.gyms ("gymId") on delete cascade,
    "member_id" text not null,
    "name"      text,
    "nfc_uid"   text,
    "end_date"  bigint,
    primary key ("gym_id", "member_id")
);

create table public.attendance (
    "id"       bigint generated always as identity primary key,
    "gymId"    text not null references public.gyms ("gymId") on delete cascade,
    "memberId" text not null,
    "date"     timestamp not null default (now() at time zone 'utc'),
    "status"   text,
    "method"   text
);
create index attendance_gym_member_idx on public.attendance ("gymId", "memberId");

-- Grants ----------------------------------------------------------------------------------
-- Hosted projects no longer grant new tables to the API roles by default, so every grant is
-- explicit. Anonymous callers get nothing; what a signed-in user may touch is decided row by
-- row by the policies of the next migration.

do $$
declare
    t text;
begin
    foreach t in array array['gyms', 'users', 'staff', 'trainers', 'members', 'payments',
                             'batches', 'categories', 'enquiries', 'settings', 'stats', 'logs',
                             'gym_notifications', 'quembra_devices', 'device_commands',
                             'gym_members', 'attendance']
    loop
        execute format('revoke all on table public.%I from anon, authenticated', t);
        execute format('grant all on table public.%I to service_role', t);
    end loop;
end
$$;

grant select, insert, update on public.gyms to authenticated;
grant select, insert, update on public.users to authenticated;
grant select, insert, update, delete on public.staff to authenticated;
grant select on public.trainers to authenticated;
grant select, insert, update, delete on public.members to authenticated;
grant select, insert, update, delete on public.payments to authenticated;
grant select, insert, update, delete on public.batches to authenticated;
grant select, insert, update, delete on public.categories to authenticated;
grant select, insert, update, delete on public.enquiries to authenticated;
grant select, insert, update on public.settings to authenticated;
grant select on public.stats to authenticated;
grant select, insert on public.logs to authenticated;
grant select, delete on public.gym_notifications to authenticated;
grant select, update, delete on public.quembra_devices to authenticated;
grant select, insert, update on public.device_commands to authenticated;
grant select, update ("nfc_uid") on public.gym_members to authenticated;
grant select, delete on public.attendance to authenticated;

-- Realtime --------------------------------------------------------------------------------

do $$
declare
    t text;
begin
    foreach t in array array['gyms', 'users', 'staff', 'trainers', 'members', 'payments',
                             'batches', 'categories', 'enquiries', 'settings', 'stats', 'logs',
                             'gym_notifications', 'quembra_devices', 'device_commands',
                             'gym_members', 'attendance']
    loop
        if not exists (select 1 from pg_publication_tables
                       where pubname = 'supabase_realtime' and schemaname = 'public'
                         and tablename = t) then
            execute format('alter publication supabase_realtime add table public.%I', t);
        end if;
    end loop;
end
$$;
