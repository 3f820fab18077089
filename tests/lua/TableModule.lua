return function() return {kind = "made by a function"} end
