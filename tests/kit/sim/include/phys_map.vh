// The board page of phys_slot.v: virtual page `VIRT_PAGE is physical `PHYS_PAGE (both the top
// 20 bits), the latter defined with -D.
`define VIRT_PAGE 20'hBFFFF
