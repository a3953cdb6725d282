# Throughput against block size, whole messages through the provider and
# through raw calls, from the
# medians that bench/run writes; drawn into the SVG that docs/performance.md shows.
#   gnuplot -e "data='SWEEP_DATA'; output='bench/block_sweep.svg'" bench/block_sweep.gp
set terminal svg size 720,420 font "sans,12" background rgb "white"
set output output
set title "One-shot whole-message TCP transfer of a block over loopback"
set xlabel "block size"
set ylabel "throughput (MiB/s)"
set logscale xy 2
set xrange [800:340000000]
set xtics ("1 KiB" 1024, "4 KiB" 4096, "16 KiB" 16384, "64 KiB" 65536, "256 KiB" 262144, \
           "1 MiB" 1048576, "4 MiB" 4194304, "16 MiB" 16777216, "64 MiB" 67108864, \
           "256 MiB" 268435456)
set grid
set key bottom right
plot data using 1:2 with linespoints lw 2 pt 7 lc rgb "#1f60c0" title "networkProvider, whole-message mode", \
     data using 1:3 with linespoints lw 2 pt 6 lc rgb "#d04010" title "raw calls: send all, end, wait for the end"
