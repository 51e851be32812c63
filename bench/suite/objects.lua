-- A binary search tree of 300,000 objects, walked recursively.
local function tree_sum(n)
  if not n then return 0 end
  return n.key + tree_sum(n.left) + tree_sum(n.right)
end
local function tree_depth(n)
  if not n then return 0 end
  return math.max(tree_depth(n.left), tree_depth(n.right)) + 1
end
local root, seed = nil, 7
for i = 1, 300000 do
  seed = (seed * 1103515245 + 12345) % 2147483648
  local k = seed % 10000000
  local q = { key = k }
  if not root then root = q else
    local p = root
    while true do
      if k < p.key then
        if not p.left then p.left = q; break end
        p = p.left
      else
        if not p.right then p.right = q; break end
        p = p.right
      end
    end
  end
end
print(string.format("sum %d depth %d", tree_sum(root), tree_depth(root)))
