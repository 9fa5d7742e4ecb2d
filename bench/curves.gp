# The scaling curves of `make bench`: ReadXml against Expat by the number of forced variables,
# the cost of each ForceVariable call along one transaction, and scanctl apply by the number of
# controllers at --parallel 16 and 64 against its floor (when scripts/bench-fleet wrote fleet.dat).
# usage: gnuplot -e "folder='build/bench'" bench/curves.gp
if (!exists("folder")) folder = "build/bench"
fleet = folder . "/fleet.dat"
hasFleet = system("test -s '" . fleet . "' && echo 1 || echo 0") + 0
set terminal png size (hasFleet ? 1650 : 1100),450 font ",10"
set output folder . "/curves.png"
set multiplot layout 1,(hasFleet ? 3 : 2)
set logscale xy
set grid
set key top left
set title "ReadXml by forced variables"
set xlabel "forced variables"
set ylabel "ms"
plot folder . "/growth.dat" using 1:2 with linespoints title "ReadXml", \
     "" using 1:3 with linespoints title "bare Expat"
set title "ForceVariable inside one transaction"
set xlabel "call number"
set ylabel "us per call"
stats folder . "/transaction.dat" using ($1 == 100 ? $2 : 1/0) nooutput
goal = 2 * STATS_max
plot folder . "/transaction.dat" using 1:2 with linespoints title "measured", \
     goal with lines dashtype 2 title "goal: 2x call 100"
if (hasFleet) {
    set title "scanctl apply by controllers (network latency per call)"
    set xlabel "controllers"
    set ylabel "s"
    plot fleet using 1:2 with linespoints title "--parallel 16", \
         "" using 1:3 with lines dashtype 2 title "floor at 16", \
         "" using 1:4 with linespoints title "--parallel 64", \
         "" using 1:5 with lines dashtype 2 title "floor at 64"
}
unset multiplot
