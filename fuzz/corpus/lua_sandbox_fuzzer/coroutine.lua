local co = coroutine.wrap(function(a) for i = 1, 10 do a = coroutine.yield(a + i) end end)
local v = co(1)
for i = 1, 5 do v = co(v) end
kmLog(tostring(v))
