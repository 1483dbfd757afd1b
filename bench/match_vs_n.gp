# Time per uncached match against the number of categories, fcat and YARA, log axes.
#   gnuplot -e "data='match_vs_n.dat'; output='match_vs_n.svg'" bench/match_vs_n.gp
set terminal svg size 720,480 dynamic font "sans,12"
set output output
set title "Uncached match time per request (ASCII descriptions)"
set logscale xy
set xlabel "categories (N)"
set ylabel "time per request (µs)"
set key top left
set grid
set format x "10^{%L}"
plot data using 1:2 with linespoints lw 2 pt 7 title "fcat, ~1% match", \
     data using 1:3 with linespoints lw 2 pt 5 title "fcat, no match", \
     data using 1:4 with linespoints lw 2 pt 7 dt 2 title "YARA, ~1% match", \
     data using 1:5 with linespoints lw 2 pt 5 dt 2 title "YARA, no match"
