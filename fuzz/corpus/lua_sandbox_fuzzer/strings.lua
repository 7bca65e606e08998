local s = string.format('%5.2f %s %q', 3.14159, 'x', 'a\nb')
local t = {}
for w in s:gmatch('%S+') do t[#t + 1] = w:upper() end
return table.concat(t, ','), utf8.char(0x3042), #s
