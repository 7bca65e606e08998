error(setmetatable({}, {__tostring = function() return 'boom' end}))
