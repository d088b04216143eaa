# Reads a callgrind output file (events: Ir) and prints five numbers: the
# instructions collected; those spent in calls into the vendor library
# (libkavelhapi) and into the testbed core agent (libCoreAgnt) from outside
# them; and the heap allocations (operator new, malloc, calloc, realloc),
# those called from outside both libraries and those called from inside the
# vendor library. An allocation is counted where it is asked for, not in
# operator new's own call of malloc.
#   awk -f callgrind_costs.awk callgrind.out
# Names may be compressed: "(id) name" defines an id, "(id)" uses it.
function named(text, table,    id) {
    if (match(text, /^\([0-9]+\)/)) {
        id = substr(text, 2, RLENGTH - 2)
        if (length(text) > RLENGTH) table[id] = substr(text, RLENGTH + 2)
        return table[id]
    }
    return text
}
function part(object) {
    if (object ~ /libkavelhapi/) return "vendor"
    if (object ~ /libCoreAgnt/) return "core"
    return "other"
}
/^ob=/ { ob = named(substr($0, 4), objects); cob = ob; next }
/^cob=/ { cob = named(substr($0, 5), objects); next }
/^fn=/ { fn = named(substr($0, 4), functions); next }
/^cfn=/ { cfn = named(substr($0, 5), functions); next }
/^calls=/ {
    split(substr($0, 7), c, " ")
    if ((cfn ~ /^operator new/ || cfn == "malloc" || cfn == "calloc" || cfn == "realloc") && fn !~ /^operator new/) {
        allocations[part(ob)] += c[1]
    }
    incall = 1
    next
}
/^(summary|totals):/ { total = $2; next }
/^[0-9+*-]/ {
    if (incall) {
        from = part(ob); to = part(cob)
        if (to != from && to != "other") cost[to] += $2
        incall = 0; cob = ob
    }
    next
}
END { printf "%d %d %d %d %d\n", total, cost["vendor"], cost["core"], allocations["other"], allocations["vendor"] }
