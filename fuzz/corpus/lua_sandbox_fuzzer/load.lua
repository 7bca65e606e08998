local f = load('return 1 + ...')
local ok, err = pcall(load, '\27Lua')
return f(2), ok, err, os.time(), os.date('%Y'), math.floor(2.5)
