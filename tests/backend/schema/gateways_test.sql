-- Gateways as clients: one device id however it is written (case, spaces, separators), in
-- the pairing request, the sign of life, the commands a gateway reads and answers, and the
-- gateway rows staff keep.

\set ON_ERROR_STOP on
set client_min_messages = warning;
\o /dev/null

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@gateways-a.test')),
                       ('gateway', schema_test.account('front-door@gateways.test')),
                       ('squatter', schema_test.account('squatter@gateways.test'));
grant select on ids to public;
create function pg_temp.uid(who text) returns uuid language sql stable as $$
    select uid from ids where name = who
$$;
-- Runs a statement as a caller: its SQLSTATE when it failed, else its first value as text.
create function pg_temp.as_caller(who text, sql text) returns text language plpgsql as $$
declare
    out text;
begin
    begin
        perform schema_test.act_as(pg_temp.uid(who));
        execute sql into out;
        perform schema_test.as_admin();
    exception when others then
        out := 'error ' || sqlstate;
    end;
    perform schema_test.as_admin();
    return out;
end
$$;
create function pg_temp.register(who text, device text) returns text language sql as $$
    select pg_temp.as_caller(who, format('select public.gateway_register(%L, ''GYM9501'', ''10.0.0.7'', ''2.4.0'')',
                                         device))
$$;
grant execute on all functions in schema pg_temp to public;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9501', 'Gateways A', pg_temp.uid('owner')::text);

-- The gateway asks to be paired and the owner approves it.
select schema_test.expect_eq(pg_temp.register('gateway', 'AA:BB:CC:00:00:01'), 'pending', 'the pairing request is filed');
update public.quembra_devices set "status" = 'approved' where "device_id" = 'AA:BB:CC:00:00:01';

-- Another account asks for a look-alike of the approved id: refused, and no row is filed.
create temp table look_alikes (device text);
insert into look_alikes values ('aa:bb:cc:00:00:01'), (' AA:BB:CC:00:00:01 '), ('AA-BB-CC-00-00-01'),
                               ('aabbcc000001'), ('AA BB CC 00 00 01'), ('Aa.Bb.Cc.00.00.01');
select schema_test.expect_eq(pg_temp.register('squatter', device), 'error 42501',
                             format('a look-alike %L of another account''s gateway is refused', device))
  from look_alikes;
-- Letters of other alphabets that look like these are no device id at all.
select schema_test.expect_eq(pg_temp.register('squatter', 'АA:BB:CC:00:00:01'), 'error 22023',
                             'an id with a Cyrillic letter is refused'),
       schema_test.expect_eq(pg_temp.register('squatter', ' : - '), 'error 22023', 'an id of separators only is refused');
select schema_test.expect_eq((select string_agg("device_id" || '=' || "status", ',') from public.quembra_devices),
                             'AA:BB:CC:00:00:01=approved', 'one gateway row, as filed and approved');

-- The gateway itself may write its id either way: it is the same gateway, and stays approved
-- under the spelling it was filed with.
select schema_test.expect_eq(pg_temp.register('gateway', 'aa-bb-cc-00-00-01'), 'approved',
                             'the gateway registering again in another spelling'),
       schema_test.expect_eq(pg_temp.as_caller('gateway',
           $q$select public.gateway_heartbeat('aabbcc000001', '10.0.0.8', '2.4.1')$q$), 'approved',
           'its sign of life in another spelling'),
       schema_test.expect_eq(pg_temp.as_caller('squatter',
           $q$select public.gateway_heartbeat('aa:bb:cc:00:00:01', '10.6.6.6', 'evil')$q$), null,
           'a look-alike''s sign of life changes nothing');
select schema_test.expect_eq((select string_agg("device_id" || ' ' || "ip_address" || ' ' || "firmware_version", ',')
                                from public.quembra_devices),
                             'AA:BB:CC:00:00:01 10.0.0.8 2.4.1', 'the row keeps its id and the gateway''s own report');

-- Commands reach the gateway whatever spelling they carry, and nobody else.
insert into public.device_commands ("id", "gym_id", "device_id", "command", "status")
values ('c1', 'GYM9501', 'AA:BB:CC:00:00:01', 'SCAN_NFC', 'pending'),
       ('c2', 'GYM9501', 'aa:bb:cc:00:00:01', 'REMOTE_OPEN', 'pending');
select schema_test.expect_eq(pg_temp.as_caller('gateway', $q$select string_agg("id", ',' order by "id") from public.device_commands$q$),
                             'c1,c2', 'the gateway reads its commands'),
       schema_test.expect_eq(pg_temp.as_caller('squatter', $q$select count(*) from public.device_commands$q$),
                             '0', 'the look-alike''s account reads none'),
       schema_test.expect_eq(pg_temp.as_caller('squatter', $q$select public.gateway_answer('c2', 'completed', '{}')$q$),
                             'false', 'nor answers one'),
       schema_test.expect_eq(pg_temp.as_caller('gateway', $q$select public.gateway_answer('c2', 'completed', '{"opened": true}')$q$),
                             'true', 'the gateway answers');

-- A gateway's id is its own: staff cannot give their row another gateway's id, in any
-- spelling, nor a free one that another gym's gateway would then never get.
insert into public.quembra_devices ("device_id", "gymId", "status") values ('AA:BB:CC:00:00:02', 'GYM9501', 'pending');
select schema_test.expect_eq(pg_temp.as_caller('owner',
           $q$update public.quembra_devices set "device_id" = 'aabbcc000001' where "device_id" = 'AA:BB:CC:00:00:02' returning 1$q$),
           'error 42501', 'renaming a row to a look-alike is refused'),
       schema_test.expect_eq(pg_temp.as_caller('owner',
           $q$update public.quembra_devices set "device_id" = 'AA:BB:CC:00:00:07' where "device_id" = 'AA:BB:CC:00:00:02' returning 1$q$),
           'error 42501', 'renaming a row to a free id is refused');
insert into ids values ('next_gateway', schema_test.account('next-door@gateways.test')),
                       ('owner_b', schema_test.account('owner@gateways-b.test'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9502', 'Gateways B', pg_temp.uid('owner_b')::text);
select schema_test.expect_eq(pg_temp.as_caller('next_gateway',
           $q$select public.gateway_register('AA:BB:CC:00:00:07', 'GYM9502', '10.0.0.9', '2.4.0')$q$),
           'pending', 'the other gym''s gateway with that id pairs');

-- Commands go to an approved gateway of their own gym, whatever the id's spelling; a
-- pending request, another gym's gateway and an id nobody has are refused with a clear
-- error to the gym's staff, and another gym's staff learn nothing of this gym's gateways.
create function pg_temp.command(who text, gym text, device text) returns text language sql as $$
    select pg_temp.as_caller(who, format(
        'insert into public.device_commands ("gym_id", "device_id", "command", "status") values (%L, %L, ''REMOTE_OPEN'', ''pending'') returning "status"',
        gym, device))
$$;
update public.quembra_devices set "status" = 'approved' where "device_id" = 'AA:BB:CC:00:00:07';
select schema_test.expect_eq(pg_temp.command('owner', 'GYM9501', 'aa-bb-cc-00-00-01'), 'pending',
                             'a command to the gym''s approved gateway, in another spelling'),
       schema_test.expect_eq(pg_temp.command('owner', 'GYM9501', 'AA:BB:CC:00:00:02'), 'error 23503',
                             'a command to a pairing request'),
       schema_test.expect_eq(pg_temp.command('owner', 'GYM9501', 'AA:BB:CC:00:00:07'), 'error 23503',
                             'a command to another gym''s approved gateway'),
       schema_test.expect_eq(pg_temp.command('owner', 'GYM9501', 'AA:BB:CC:00:00:99'), 'error 23503',
                             'a command to an id nobody has'),
       schema_test.expect_eq(pg_temp.command('owner_b', 'GYM9501', 'AA:BB:CC:00:00:99'), 'error 42501',
                             'another gym''s owner is refused as for any row of the gym'),
       schema_test.expect_eq(pg_temp.command('owner_b', 'GYM9501', 'AA:BB:CC:00:00:01'), 'error 42501',
                             'whether or not the gym has that gateway');
do $$
begin
    perform schema_test.act_as(pg_temp.uid('owner'));
    insert into public.device_commands ("gym_id", "device_id", "command", "status")
    values ('GYM9501', 'AA:BB:CC:00:00:99', 'REMOTE_OPEN', 'pending');
    perform schema_test.expect(false, 'a command to an unknown id is stored');
exception when others then
    perform schema_test.expect_eq(sqlerrm, 'The command names no approved gateway of this gym', 'the refusal says why');
end
$$;
select schema_test.as_admin();

-- A command is live for 20 seconds from when the database stored it. The time is the
-- database's: a caller cannot give a command another.
select schema_test.expect_eq(pg_temp.as_caller('owner', format(
           $q$insert into public.device_commands ("gym_id", "device_id", "command", "status", "created_at")
              values ('GYM9501', 'AA:BB:CC:00:00:01', 'REMOTE_OPEN', 'pending', %L) returning 1$q$,
           now() + interval '1 day')), 'error 42501', 'a command with a time of its own is refused');
delete from public.device_commands;
insert into public.device_commands ("id", "gym_id", "device_id", "command", "status")
values ('live', 'GYM9501', 'AA:BB:CC:00:00:01', 'REMOTE_OPEN', 'pending'),
       ('edge', 'GYM9501', 'AA:BB:CC:00:00:01', 'REMOTE_OPEN', 'pending'),
       ('old', 'GYM9501', 'AA:BB:CC:00:00:01', 'REMOTE_OPEN', 'pending'),
       ('stale', 'GYM9501', 'AA:BB:CC:00:00:01', 'SCAN_NFC', 'pending');
-- one transaction: one "now" for the ages and the gateway's read
begin;
update public.device_commands set "created_at" = now() - interval '19.999 seconds' where "id" = 'live';
update public.device_commands set "created_at" = now() - interval '20 seconds' where "id" = 'edge';
update public.device_commands set "created_at" = now() - interval '2 minutes' where "id" in ('old', 'stale');
select schema_test.expect_eq(pg_temp.as_caller('gateway', $q$select string_agg("id", ',' order by "id") from public.device_commands$q$),
                             'live', 'the gateway reads only its commands younger than 20 seconds');
select schema_test.expect_eq(pg_temp.as_caller('gateway', $q$select public.gateway_answer('old', 'completed', '{"opened": true}')$q$),
                             'false', 'an answer past the age is refused');
commit;
select schema_test.expect_eq((select "status" || ' ' || coalesce("result"::text, 'no result') from public.device_commands where "id" = 'old'),
                             'expired no result', 'and the command is expired');
update public.device_commands set "created_at" = now() where "id" = 'live';
select schema_test.expect_eq(pg_temp.as_caller('gateway',
           $q$select public.gateway_heartbeat('AA:BB:CC:00:00:01', '10.0.0.8', '2.4.1')$q$), 'approved',
           'the gateway''s sign of life');
select schema_test.expect_eq((select string_agg("id" || '=' || "status", ',' order by "id") from public.device_commands),
                             'edge=expired,live=pending,old=expired,stale=expired',
                             'expires its commands past the age and keeps the live one');

\o
set client_min_messages = notice;
select schema_test.finish('gateways');
