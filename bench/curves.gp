# The scaling curves of `make bench`: ReadXml against Expat by the number of forced variables,
# and the cost of each ForceVariable call along one transaction.
# usage: gnuplot -e "folder='build/bench'" bench/curves.gp
if (!exists("folder")) folder = "build/bench"
set terminal png size 1100,450 font ",10"
set output folder . "/curves.png"
set multiplot layout 1,2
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
unset multiplot
