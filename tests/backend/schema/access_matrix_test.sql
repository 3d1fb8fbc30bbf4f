-- The access matrix: every table x every caller x select/insert/update/delete, allowed or
-- refused as the roles' screens need, and a refused write changes nothing.
--
-- Callers: owner of gym A, reception of A, trainer of A, member of A, owner of gym B,
-- anonymous, trainer of gym B. Each case runs in its own subtransaction as that caller (role and JWT claims,
-- as the API sets them) and is rolled back afterwards, so cases never see each other.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table callers (who text primary key, uid uuid, pos int);

do $$
declare
    owner_a uuid := schema_test.account('owner@gym-a.test');
    rec_a uuid := schema_test.account('Reception@Gym-A.test');
    trainer_a uuid := schema_test.account('trainer@gym-a.test');
    owner_b uuid := schema_test.account('owner@gym-b.test');
    trainer_b uuid := schema_test.account('trainer@gym-b.test');
    member_a uuid;
begin
    insert into public.gyms values ('GYM9001', 'Gym A', owner_a::text, '2025-01-01T08:00:00'),
                                   ('GYM9002', 'Gym B', owner_b::text, '2025-01-01T08:00:00');
    insert into public.staff ("id", "gymId", "name", "email", "phone", "role", "staffType")
    values ('s-rec', 'GYM9001', 'Rita', 'reception@gym-a.test', '+91 9111111111', 'reception', 'admin_like'),
           ('s-tr', 'GYM9001', 'Tom', 'trainer@gym-a.test', '+91 9222222222', 'trainer', 'trainer'),
           ('s-trb', 'GYM9002', 'Tara', 'trainer@gym-b.test', '+91 9333333333', 'trainer', 'trainer');
    insert into public.trainers ("id", "gymId", "name") values ('t1', 'GYM9001', 'Tom');
    insert into public.users ("id", "name", "role") values (owner_a::text, 'Owner A', 'admin');
    insert into public.members ("gymId", "id", "name", "phone", "plan", "startDate", "endDate", "createdAt", "avatarUrl")
    values ('GYM9001', 'm1', 'Mona', '9000000001', 'Monthly', '2025-01-01T10:00:00', '2099-01-31T10:00:00', '2025-01-01T10:00:00',
            'http://files.test/gym_uploads/members/GYM9001/m1/avatar.jpg?t=1'),
           ('GYM9001', 'm2', 'Max', '9000000002', 'Monthly', '2025-01-01T10:00:00', '2099-01-31T10:00:00', '2025-01-01T10:00:00', null),
           ('GYM9002', 'm1', 'Bea', '9000000003', 'Monthly', '2025-01-01T10:00:00', '2099-01-31T10:00:00', '2025-01-01T10:00:00', null);
    -- The member's sign-in account: made by the backend when it exists, else here.
    select user_id into member_a from private.member_logins where phone = '9000000001';
    if member_a is null then
        member_a := schema_test.account('9000000001@members.test');
        insert into private.member_logins values (member_a, '9000000001');
    end if;
    insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "memberName", "type", "date",
                                 "total", "paid", "updatedAt")
    values ('1735700000000', 'GYM9001', 1, 'm1', 'Mona', 'Admission', '2025-01-01T10:00:00', 1000, 400,
            '2025-01-01T10:00:00');
    insert into public.batches values ('GYM9001', 'Morning', 'Morning', '06:00', '08:00');
    insert into public.categories ("gymId", "id", "plans") values ('GYM9001', 'Gym', '[]');
    insert into public.enquiries ("id", "gymId", "name", "createdAt") values ('e1', 'GYM9001', 'Eve', '2025-01-02T09:00:00'),
                                                                      ('eb1', 'GYM9002', 'Bo', '2025-01-02T09:00:00');
    insert into public.settings ("gymId", "id", "gymName") values ('GYM9001', 'receipt', 'Gym A');
    insert into public.settings ("gymId", "id", "gstEnabled", "trainerCanSeePersonalInfo", "trainerCanCallMembers")
    values ('GYM9001', 'app', false, false, false);
    insert into public.stats ("gymId", "id") values ('GYM9001', 'counts') on conflict do nothing;
    insert into public.logs ("id", "gymId", "action", "target", "targetId", "createdAt")
    overriding system value values (900001, 'GYM9001', 'New_Member_Added', 'MEMBER', 'm1', '2025-01-01T10:00:00');
    insert into public.gym_notifications ("id", "gymId", "memberId", "memberName", "type")
    overriding system value values (900001, 'GYM9001', 'm1', 'Mona', 'ADMISSION');
    insert into public.quembra_devices ("device_id", "gymId", "status") values ('AA:BB:CC:00:00:01', 'GYM9001', 'approved'),
                                                                       ('AA:BB:CC:00:00:02', 'GYM9002', 'approved');
    insert into public.device_commands ("id", "gym_id", "device_id", "command", "status")
    values ('cmd-1', 'GYM9001', 'AA:BB:CC:00:00:01', 'SCAN_NFC', 'pending');
    insert into public.gym_members ("gym_id", "member_id", "name") values ('GYM9001', 'm1', 'Mona')
        on conflict ("gym_id", "member_id") do nothing;
    insert into public.attendance ("id", "gymId", "memberId", "date", "status", "method")
    overriding system value values (900001, 'GYM9001', 'm1', '2025-01-02T07:00:00', 'GRANTED', 'NFC');
    -- m1's photo (m2 has none yet)
    insert into storage.objects (bucket_id, name, metadata)
    values ('gym_uploads', 'members/GYM9001/m1/avatar.jpg', '{"eTag": "first"}');

    insert into callers values ('ownerA', owner_a, 1), ('receptionA', rec_a, 2), ('trainerA', trainer_a, 3),
                               ('memberA', member_a, 4), ('ownerB', owner_b, 5), ('anon', null, 6),
                               ('trainerB', trainer_b, 7);
end
$$;

-- One line per table: the row the cases aim at (key), the row an insert tries (ins, "$uid"
-- stands for the caller's id), the change an update tries (upd), and the expectations per
-- caller in the order ownerA receptionA trainerA memberA ownerB anon trainerB: S I U D
-- when allowed, "-" when refused.
create temp table targets (tbl text primary key, key jsonb, ins text, upd jsonb, expect text);
insert into targets values
('gyms', '{"gymId":"GYM9001"}', '{"gymId":"GYM9101","name":"New","ownerUid":"$uid"}', '{"name":"Renamed"}',
 'SIU- SI-- SI-- SI-- -I-- ---- -I--'),
('users', '{"id":"$owner"}', '{"id":"$uid","name":"Me"}', '{"name":"Renamed"}',
 'SIU- -I-- -I-- -I-- -I-- ---- -I--'),
('staff', '{"gymId":"GYM9001","id":"s-rec"}', '{"id":"s-new","gymId":"GYM9001","email":"new@gym-a.test","role":"reception"}',
 '{"role":"trainer"}',
 'SIUD S--- ---- ---- ---- ---- ----'),
('trainers', '{"gymId":"GYM9001","id":"t1"}', '{"id":"t-new","gymId":"GYM9001","name":"New"}', '{"name":"Renamed"}',
 'S--- ---- ---- ---- ---- ---- ----'),
('members', '{"gymId":"GYM9001","id":"m1"}', '{"gymId":"GYM9001","id":"m9","name":"New","phone":"9000000009"}',
 '{"name":"Renamed"}',
 'SIUD SIUD SI-- S--- ---- ---- ----'),
('payments', '{"id":"1735700000000"}',
 '{"id":"1735700000009","gymId":"GYM9001","invoiceNo":9,"memberId":"m2","type":"Admission","total":500,"paid":500}',
 '{"paid":1000}',
 'SIUD SIUD SI-- S--- ---- ---- ----'),
('batches', '{"gymId":"GYM9001","id":"Morning"}', '{"gymId":"GYM9001","id":"Evening","name":"Evening"}', '{"to":"09:00"}',
 'SIUD SIUD S--- ---- ---- ---- ----'),
('categories', '{"gymId":"GYM9001","id":"Gym"}', '{"gymId":"GYM9001","id":"extras","plans":[]}', '{"plans":[{"name":"Monthly","days":30,"price":1000}]}',
 'SIUD SIUD S--- ---- ---- ---- ----'),
('enquiries', '{"id":"e1"}', '{"id":"e9","gymId":"GYM9001","name":"New"}', '{"comments":"called"}',
 'SIUD SIUD SI-D ---- ---- ---- ----'),
('settings', '{"gymId":"GYM9001","id":"receipt"}', '{"gymId":"GYM9001","id":"extra","currencyCode":"INR"}',
 '{"gymName":"Renamed"}',
 'SIU- SIU- S--- S--- ---- ---- ----'),
('stats', '{"gymId":"GYM9001","id":"counts"}', '{"gymId":"GYM9001","id":"other"}', '{"renewals":99}',
 'S--- S--- S--- ---- ---- ---- ----'),
('logs', '{"id":900001}', '{"gymId":"GYM9001","action":"X","target":"MEMBER","targetId":"m9"}', '{"action":"Y"}',
 'SI-- SI-- -I-- ---- ---- ---- ----'),
('gym_notifications', '{"id":900001}', '{"gymId":"GYM9001","memberId":"m2","type":"ADMISSION"}', '{"type":"DUE"}',
 'S--D S--D S--- ---- ---- ---- ----'),
('quembra_devices', '{"device_id":"AA:BB:CC:00:00:01"}', '{"device_id":"AA:BB:CC:00:00:09","gymId":"GYM9001"}',
 '{"device_name":"Front door"}',
 'S-UD S-UD S--- ---- ---- ---- ----'),
('device_commands', '{"id":"cmd-1"}', '{"id":"cmd-9","gym_id":"GYM9001","device_id":"AA:BB:CC:00:00:01","command":"SCAN_NFC","status":"pending"}',
 '{"status":"expired"}',
 'SIU- SIU- SIU- ---- ---- ---- ----'),
('gym_members', '{"gym_id":"GYM9001","member_id":"m1"}', '{"gym_id":"GYM9001","member_id":"m8","name":"X"}',
 '{"nfc_uid":"04A1B2C3"}',
 'S-U- S-U- S-U- ---- ---- ---- ----'),
('attendance', '{"id":900001}', '{"gymId":"GYM9001","memberId":"m1","status":"GRANTED"}', '{"status":"DENIED"}',
 'S--D S--D S--- S--- ---- ---- ----');

-- Runs one statement as a caller in a subtransaction that is always rolled back, and tells
-- whether it was allowed (it did what it asked) and whether a refused write changed nothing.
create temp table results (tbl text, who text, op text, want boolean, got boolean, intact boolean, err text);

create function pg_temp.run_case(t targets, c callers, op text) returns void
language plpgsql as $$
declare
    key jsonb := replace(t.key::text, '$owner', (select uid::text from callers where who = 'ownerA'))::jsonb;
    ins jsonb := replace(t.ins, '$uid', coalesce(c.uid::text, 'none'))::jsonb;
    ins_key jsonb;
    before jsonb;
    after jsonb;
    cols text;
    n bigint := 0;
    ok boolean := false;
    did boolean := false;
    intact boolean := true;
    err text;
    want boolean := position(upper(left(op, 1)) in split_part(t.expect, ' ', c.pos)) > 0;
begin
    -- the insert's key: the target key's columns taken from the inserted row
    select jsonb_object_agg(k, ins -> k) into ins_key from jsonb_object_keys(key) k;
    if ins_key ? 'id' and ins -> 'id' is null then
        ins_key := ins;  -- identity keys: find the inserted row by all its columns
    end if;
    begin
        execute format('select to_jsonb(x) from public.%I x where to_jsonb(x) @> $1', t.tbl) into before using key;
        if op = 'insert' then
            execute format('delete from public.%I x where to_jsonb(x) @> $1', t.tbl) using ins_key;
        end if;
        perform schema_test.act_as(c.uid);
        begin
            if op = 'select' then
                execute format('select count(*) from public.%I x where to_jsonb(x) @> $1', t.tbl) into n using key;
            elsif op = 'insert' then
                select string_agg(format('%I', k), ', ') into cols from jsonb_object_keys(ins) k;
                execute format('insert into public.%I (%s) select %s from jsonb_populate_record(null::public.%I, $1)',
                               t.tbl, cols, cols, t.tbl) using ins;
                get diagnostics n = row_count;
            elsif op = 'update' then
                select string_agg(format('%I = (jsonb_populate_record(null::public.%I, $2)).%I', k, t.tbl, k), ', ')
                  into cols from jsonb_object_keys(t.upd) k;
                execute format('update public.%I x set %s where to_jsonb(x) @> $1', t.tbl, cols) using key, t.upd;
                get diagnostics n = row_count;
            else
                execute format('delete from public.%I x where to_jsonb(x) @> $1', t.tbl) using key;
                get diagnostics n = row_count;
            end if;
            ok := true;
        exception when others then
            err := sqlstate || ' ' || sqlerrm;
        end;
        perform schema_test.as_admin();
        execute format('select to_jsonb(x) from public.%I x where to_jsonb(x) @> $1', t.tbl) into after using key;
        if op = 'select' then
            did := ok and n > 0;
        elsif op = 'insert' then
            execute format('select count(*) from public.%I x where to_jsonb(x) @> $1', t.tbl) into n using ins_key;
            did := ok and n > 0;
            intact := did or n = 0;
        elsif op = 'update' then
            did := ok and n = 1 and after @> t.upd;
            intact := did or after is not distinct from before;
        else
            did := ok and n = 1 and after is null;
            intact := did or after is not distinct from before;
        end if;
        raise exception using errcode = 'KV001';
    exception when sqlstate 'KV001' then
        null;
    end;
    insert into results values (t.tbl, c.who, op, want, did, intact, err);
end
$$;

\o /dev/null
select pg_temp.run_case(t, c, op)
  from targets t, callers c, unnest(array['select', 'insert', 'update', 'delete']) op
 order by t.tbl, c.pos, op;

-- Cases beyond the grid: columns a role may or may not change, rows of the other gym, and
-- rows of the same gym that are not the caller's.
create temp table extra_cases (n serial, who text, sql text, want boolean);
insert into extra_cases (who, sql, want) values
-- a trainer changes the workout plan of a member, nothing else
('trainerA', $q$update public.members set "workoutPlan" = '[{"dayKey":"day1"}]' where "gymId" = 'GYM9001' and "id" = 'm1'$q$, true),
('trainerA', $q$update public.members set "blocked" = true where "gymId" = 'GYM9001' and "id" = 'm1'$q$, false),
('trainerA', $q$update public.members set "workoutPlan" = '[]', "endDate" = '2100-01-01' where "gymId" = 'GYM9001' and "id" = 'm1'$q$, false),
-- a write made over the row version a desk saw: the trainer's plan edit still passes his
-- guard; over a version already gone it changes nothing; the database counts the version
-- itself, whatever a writer sends
('trainerA', $q$update public.members set "workoutPlan" = '[{"dayKey":"day2"}]' where "gymId" = 'GYM9001' and "id" = 'm1' and "rowVersion" = 1$q$, true),
('trainerA', $q$update public.members set "workoutPlan" = '[]' where "gymId" = 'GYM9001' and "id" = 'm1' and "rowVersion" = 2$q$, false),
('trainerA', $q$update public.members set "rowVersion" = 7, "name" = 'x' where "gymId" = 'GYM9001' and "id" = 'm1'$q$, false),
('ownerA', $q$with u as (update public.payments set "paid" = 500, "rowVersion" = 99 where "gymId" = 'GYM9001' and "id" = '1735700000000' and "rowVersion" = 1 returning "rowVersion") select 1 from u where "rowVersion" = 2$q$, true),
('receptionA', $q$update public.payments set "paid" = 500 where "gymId" = 'GYM9001' and "id" = '1735700000000' and "rowVersion" = 5$q$, false),
-- a trainer adds an admission invoice, not a renewal
('trainerA', $q$insert into public.payments ("id","gymId","invoiceNo","memberId","type","total","paid") values ('1735700000100','GYM9001',100,'m2','Renewal',1,1)$q$, false),
-- ... and only for a member without invoices (m1 has his admission invoice); owner and
-- reception add invoices to any member
('trainerA', $q$insert into public.payments ("id","gymId","invoiceNo","memberId","type","total","paid") values ('1735700000101','GYM9001',101,'m1','Admission',50000,0)$q$, false),
('ownerA', $q$insert into public.payments ("id","gymId","invoiceNo","memberId","type","total","paid") values ('1735700000101','GYM9001',101,'m1','Admission',50000,0)$q$, true),
('receptionA', $q$insert into public.payments ("id","gymId","invoiceNo","memberId","type","total","paid") values ('1735700000101','GYM9001',101,'m1','Renewal',500,0)$q$, true),
-- trainer rights are the owner's
('receptionA', $q$update public.settings set "trainerCanCallMembers" = true where "gymId" = 'GYM9001' and "id" = 'app'$q$, false),
('receptionA', $q$update public.settings set "enrollmentFee" = 500 where "gymId" = 'GYM9001' and "id" = 'app'$q$, true),
('receptionA', $q$insert into public.settings ("gymId","id","trainerCanSeePersonalInfo") values ('GYM9001','app2',true)$q$, false),
('ownerA', $q$update public.settings set "trainerCanCallMembers" = true where "gymId" = 'GYM9001' and "id" = 'app'$q$, true),
-- a member sees his own rows only, and only the receipt settings of his gym
('memberA', $q$select 1 from public.members where "gymId" = 'GYM9001' and "id" = 'm2'$q$, false),
('memberA', $q$select 1 from public.settings where "gymId" = 'GYM9001' and "id" = 'app'$q$, false),
('memberA', $q$select 1 from public.gyms where "gymId" = 'GYM9002'$q$, false),
('memberA', $q$update public.members set "workoutPlan" = '[]' where "gymId" = 'GYM9001' and "id" = 'm1'$q$, false),
-- staff of gym A see nothing of gym B
('receptionA', $q$select 1 from public.members where "gymId" = 'GYM9002'$q$, false),
('trainerA', $q$select 1 from public.payments where "gymId" = 'GYM9002'$q$, false),
('receptionA', $q$insert into public.members ("gymId","id") values ('GYM9002','m77')$q$, false),
('ownerA', $q$update public.members set "name" = 'x' where "gymId" = 'GYM9002'$q$, false),
-- moving a row into a gym one does not own
('ownerA', $q$update public.members set "gymId" = 'GYM9002' where "gymId" = 'GYM9001' and "id" = 'm2'$q$, false),
('ownerB', $q$insert into public.gyms ("gymId","name","ownerUid") values ('GYM9102','Stolen',(select "ownerUid" from public.gyms where "gymId" = 'GYM9002'))$q$, true),
-- creating a gym returns the row made (as the API asks with return=representation)
('ownerB', $q$insert into public.gyms ("gymId","name","ownerUid") values ('GYM9104','Mine',auth.uid()::text) returning "gymId"$q$, true),
('receptionA', $q$insert into public.members ("gymId","id","name") values ('GYM9001','m50','New') returning "id"$q$, true),
('trainerA', $q$insert into public.payments ("id","gymId","invoiceNo","memberId","type","total","paid") values ('1735700000200','GYM9001',200,'m2','Admission',1,1) returning "id"$q$, true),
-- a gym is created for oneself only, with a well-formed id
('ownerB', $q$insert into public.gyms ("gymId","name","ownerUid") values ('GYM9103','Other','00000000-0000-0000-0000-000000000001')$q$, false),
('ownerB', $q$insert into public.gyms ("gymId","name","ownerUid") values ('GYM12', 'Short', auth.uid()::text)$q$, false),
-- a gym id is taken only once
('ownerB', $q$insert into public.gyms ("gymId","name","ownerUid") values ('GYM9001','Again',auth.uid()::text)$q$, false),
-- reception reads its own staff row but not the trainer's
('receptionA', $q$select 1 from public.staff where "id" = 's-tr'$q$, false),
('trainerA', $q$select 1 from public.staff where "id" = 's-tr'$q$, true),
-- the owner's users row is his alone
('receptionA', $q$update public.users set "activeGymId" = null$q$, false),
-- the statistics belong to the database
('ownerA', $q$insert into public.stats ("gymId","id") values ('GYM9001','expiry2')$q$, false),
-- uploads: photos by the gym's staff, signatures by owner and reception, nothing elsewhere
('trainerA', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'members/GYM9001/m2/avatar.jpg')$q$, true),
('trainerA', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'receipt/GYM9001/u_1_signature.png')$q$, false),
('receptionA', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'receipt/GYM9001/u_1_signature.png')$q$, true),
('ownerB', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'members/GYM9001/m2/avatar.jpg')$q$, false),
('memberA', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'members/GYM9001/m2/avatar.jpg')$q$, false),
('anon', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'members/GYM9001/m2/avatar.jpg')$q$, false),
('ownerA', $q$insert into storage.objects (bucket_id, name) values ('gym_uploads', 'other/GYM9001/x.png')$q$, false),
-- a photo is replaced by the owner and reception, never by a trainer: not as the storage's
-- upsert (x-upsert), not as its update (PUT)
('ownerA', $q$insert into storage.objects (bucket_id, name, metadata) values ('gym_uploads', 'members/GYM9001/m1/avatar.jpg', '{"eTag": "second"}') on conflict (bucket_id, name) do update set metadata = excluded.metadata$q$, true),
('receptionA', $q$insert into storage.objects (bucket_id, name, metadata) values ('gym_uploads', 'members/GYM9001/m1/avatar.jpg', '{"eTag": "second"}') on conflict (bucket_id, name) do update set metadata = excluded.metadata$q$, true),
('trainerA', $q$insert into storage.objects (bucket_id, name, metadata) values ('gym_uploads', 'members/GYM9001/m1/avatar.jpg', '{"eTag": "second"}') on conflict (bucket_id, name) do update set metadata = excluded.metadata$q$, false),
('ownerA', $q$update storage.objects set metadata = '{"eTag": "second"}' where bucket_id = 'gym_uploads' and name = 'members/GYM9001/m1/avatar.jpg'$q$, true),
('receptionA', $q$update storage.objects set metadata = '{"eTag": "second"}' where bucket_id = 'gym_uploads' and name = 'members/GYM9001/m1/avatar.jpg'$q$, true),
('trainerA', $q$update storage.objects set metadata = '{"eTag": "second"}' where bucket_id = 'gym_uploads' and name = 'members/GYM9001/m1/avatar.jpg'$q$, false),
-- nobody calls the private helpers directly as an anonymous caller
('anon', $q$select private.is_owner('GYM9001')$q$, false),
-- a trainer works with his own gym's enquiries only
('trainerA', $q$select 1 from public.enquiries where "id" = 'eb1'$q$, false),
('trainerA', $q$insert into public.enquiries ("id","gymId","name") values ('e-x','GYM9002','Stray')$q$, false),
('trainerA', $q$delete from public.enquiries where "id" = 'eb1'$q$, false),
('trainerB', $q$select 1 from public.enquiries where "id" = 'eb1'$q$, true),
-- a command's status goes from pending to expired and nowhere else
('trainerA', $q$update public.device_commands set "status" = 'completed' where "id" = 'cmd-1'$q$, false),
('receptionA', $q$update public.device_commands set "status" = 'pending' where "id" = 'cmd-1'$q$, false);

-- ... and an update that expires a command changes nothing else of it: every other column,
-- alone or beside the status, as each role that may expire commands.
insert into extra_cases (who, sql, want)
select who,
       format('update public.device_commands set %s where "id" = ''cmd-1''',
              concat_ws(', ', case when with_status then '"status" = ''expired''' end, format('%I = %s', col, val))),
       false
  from (values ('id', $v$'cmd-forged'$v$),
               ('gym_id', $v$'GYM9002'$v$),
               ('device_id', $v$'AA:BB:CC:00:00:02'$v$),
               ('command', $v$'REMOTE_OPEN'$v$),
               ('result', $v$'{"scanned_uid": "FORGED"}'::jsonb$v$),
               ('created_at', $v$now() - interval '1 day'$v$)) c(col, val),
       unnest(array['ownerA', 'receptionA', 'trainerA']) who,
       unnest(array[false, true]) with_status
 order by col, who, with_status;
select schema_test.expect(
    (select array_agg(column_name::text order by column_name) from information_schema.columns
      where table_schema = 'public' and table_name = 'device_commands' and column_name <> 'status')
    = array['command', 'created_at', 'device_id', 'gym_id', 'id', 'result'],
    'the cases above try every column of a command but its status');

-- A gateway's id, gym and what it reports are its own: staff approve, name and remove it,
-- and change no other column, alone or beside its name.
insert into extra_cases (who, sql, want) values
('ownerA', $q$update public.quembra_devices set "status" = 'approved', "approved_at" = '2025-02-01T09:00:00' where "device_id" = 'AA:BB:CC:00:00:01'$q$, true),
('receptionA', $q$update public.quembra_devices set "status" = 'approved', "approved_at" = '2025-02-01T09:00:00' where "device_id" = 'AA:BB:CC:00:00:01'$q$, true),
('trainerA', $q$update public.quembra_devices set "status" = 'approved', "approved_at" = '2025-02-01T09:00:00' where "device_id" = 'AA:BB:CC:00:00:01'$q$, false);
insert into extra_cases (who, sql, want)
select who,
       format('update public.quembra_devices set %s where "device_id" = ''AA:BB:CC:00:00:01''',
              concat_ws(', ', case when with_name then '"device_name" = ''Front door''' end, format('%I = %s', col, val))),
       false
  from (values ('device_id', $v$'AA:BB:CC:00:00:09'$v$),
               ('gymId', $v$'GYM9002'$v$),
               ('ip_address', $v$'10.6.6.6'$v$),
               ('firmware_version', $v$'6.6.6'$v$),
               ('last_seen', $v$'2025-02-01T09:00:00Z'$v$)) c(col, val),
       unnest(array['ownerA', 'receptionA', 'trainerA']) who,
       unnest(array[false, true]) with_name
 order by col, who, with_name;
select schema_test.expect(
    (select array_agg(column_name::text order by column_name) from information_schema.columns
      where table_schema = 'public' and table_name = 'quembra_devices'
        -- (a write's key is taken off the row before it is stored: keyed_writes_test)
        and column_name not in ('status', 'approved_at', 'device_name', 'writeKey'))
    = array['device_id', 'firmware_version', 'gymId', 'ip_address', 'last_seen'],
    'the cases above try every column of a gateway but those staff write');

-- A command names an approved gateway of its own gym (in any spelling of its id), and the
-- database keeps its time.
insert into extra_cases (who, sql, want)
select who,
       format('insert into public.device_commands ("gym_id", "device_id", "command", "status") values (''GYM9001'', %L, %L, ''pending'')',
              device, case when who = 'trainerA' then 'SCAN_NFC' else 'REMOTE_OPEN' end),
       device = 'aa-bb-cc-00-00-01'
  from unnest(array['ownerA', 'receptionA', 'trainerA']) who,
       unnest(array['aa-bb-cc-00-00-01', 'AA:BB:CC:00:00:02', 'AA:BB:CC:00:00:77']) device
 order by who, device;
insert into extra_cases (who, sql, want)
select who,
       $q$insert into public.device_commands ("gym_id", "device_id", "command", "status", "created_at") values ('GYM9001', 'AA:BB:CC:00:00:01', 'SCAN_NFC', 'pending', now() + interval '1 day')$q$,
       false
  from unnest(array['ownerA', 'receptionA', 'trainerA']) who;

create function pg_temp.run_extra(e extra_cases) returns void
language plpgsql as $$
declare
    n bigint := 0;
    ok boolean := false;
    err text;
    uid uuid := (select uid from callers where who = e.who);
begin
    begin
        perform schema_test.act_as(uid);
        begin
            execute e.sql;
            get diagnostics n = row_count;
            ok := true;
        exception when others then
            err := sqlstate || ' ' || sqlerrm;
        end;
        raise exception using errcode = 'KV001';
    exception when sqlstate 'KV001' then
        null;
    end;
    insert into results values ('extra#' || e.n, e.who, e.sql, e.want, ok and n > 0, true, err);
end
$$;

select pg_temp.run_extra(e) from extra_cases e order by e.n;

select schema_test.expect(want = got and intact,
                          format('%s as %s: %s (wanted %s, got %s%s)%s', tbl, who, op,
                                 case when want then 'allowed' else 'refused' end,
                                 case when got then 'allowed' else 'refused' end,
                                 case when not intact then ', but the row changed' else '' end,
                                 coalesce(' [' || err || ']', '')))
  from results;
\o

set client_min_messages = notice;
do $$
begin
    raise notice 'access matrix: % grid cases and % further cases', (select count(*) from results where tbl not like 'extra#%'),
                 (select count(*) from results where tbl like 'extra#%');
end
$$;
select schema_test.finish('access matrix');
