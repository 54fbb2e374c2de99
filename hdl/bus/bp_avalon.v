// Avalon-MM adapter: a core's Avalon-MM host (master) port onto the board port. It takes
// pipelined reads with variable latency (av_readdatavalid) and bursts of reads and writes
// (av_burstcount), and holds the host with av_waitrequest while it cannot take a command.
//
// Reads: up to DEPTH read commands wait at once (a burst is one command); their words come back
// in order, one a cycle at most, each the cycle after the board's ack. Writes: each beat goes to
// the board, av_waitrequest high until the board's ack; a burst's address comes with its first
// beat and goes up a word a beat. A write waits until every read taken before it has been
// answered, so that the board sees the accesses in the host's order. Addresses are byte
// addresses (bits 1..0 unused), as the board's.
`timescale 1ns / 1ps

module bp_avalon #(
    parameter BURST_BITS = 4,  // av_burstcount is 1 to 2**(BURST_BITS-1)
    parameter DEPTH = 4  // read commands taken before their words come back
) (
    input clk,
    input rst,
    // Avalon-MM agent: the core's host port
    input [31:0] av_address,
    input av_read,
    input av_write,
    input [3:0] av_byteenable,
    input [31:0] av_writedata,
    input [BURST_BITS-1:0] av_burstcount,
    output av_waitrequest,
    output reg [31:0] av_readdata,
    output reg av_readdatavalid,
    // the board port (bp_board.v)
    output req,
    output we,
    output [3:0] be,
    output [31:0] addr,
    output [31:0] wdata,
    input ack,
    input [31:0] rdata
);
  // The read commands waiting: address, byte enables, words left.
  reg [31:0] q_addr[0:DEPTH-1];
  reg [3:0] q_be[0:DEPTH-1];
  reg [BURST_BITS-1:0] q_left[0:DEPTH-1];
  integer head, count;
  // A write burst under way: the next beat's address and the beats left after it.
  reg [31:0] w_addr;
  reg [BURST_BITS-1:0] w_left;

  wire reading = count != 0;
  wire writing = av_write && !reading;  // a write beat goes to the board
  wire [31:0] write_addr = w_left != 0 ? w_addr : av_address;

  assign req = reading || writing;
  assign we = !reading;
  assign addr = reading ? q_addr[head] : write_addr;
  assign be = reading ? q_be[head] : av_byteenable;
  assign wdata = av_writedata;
  // A read is taken while there is room; a write beat when the board takes it.
  assign av_waitrequest = av_write ? !(writing && ack) : av_read && count == DEPTH;

  wire take = av_read && !av_write && count != DEPTH;  // a read command taken this cycle
  wire done = reading && ack && q_left[head] == 1;  // the head command's last word
  wire [31:0] tail = (head + count) % DEPTH;

  always @(posedge clk) begin
    if (rst) begin
      head <= 0;
      count <= 0;
      w_left <= 0;
      av_readdatavalid <= 0;
    end else begin
      av_readdatavalid <= reading && ack;
      if (reading && ack) begin
        av_readdata <= rdata;
        q_left[head] <= q_left[head] - 1'b1;
        q_addr[head] <= q_addr[head] + 32'd4;
      end
      if (take) begin
        q_addr[tail] <= av_address;
        q_be[tail] <= av_byteenable;
        q_left[tail] <= av_burstcount == 0 ? 1 : av_burstcount;
      end
      if (done) head <= (head + 1) % DEPTH;
      count <= count + (take ? 1 : 0) - (done ? 1 : 0);
      if (writing && ack) begin
        w_addr <= write_addr + 32'd4;
        w_left <= w_left != 0 ? w_left - 1'b1 : av_burstcount == 0 ? 0 : av_burstcount - 1'b1;
      end
    end
  end
endmodule
