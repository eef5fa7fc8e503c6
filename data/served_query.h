/*
** The statement forms the ODBC layer serves itself, because the mdbtools
** driver refuses them (it parses no ORDER BY and no trailing ";"):
** SELECT * from <table> [ORDER BY <column>, ...][;]. The layer reads the plain
** SELECT * of the table once, keeps every row in memory (RowTable) and
** delivers them in the order asked for.
**
** Usage:
**     std::string table;  std::vector<std::string> orderBy;
**     if (ParseServedQuery(sql, table, orderBy)) { ... read "SELECT * from " + table into rows ...
**         std::vector<SortKey> keys;
**         if (SortKeys(orderBy, rows, keys)) order = SortedOrder(rows, keys); }
*/
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/* Every row of one driver result, read once and kept in memory. */
struct RowTable {
    int columns = 0;                     /* values per row */
    std::vector<std::string> names;      /* column names, as the driver describes them */
    std::vector<char> numeric;           /* 1 where the column's type is a number */
    std::string values;                  /* all values, row after row, column after column */
    std::vector<std::size_t> ends;       /* end offset in `values` of each value, in the same order */
    std::vector<char> isNull;            /* 1 where the value is NULL, in the same order */

    std::size_t RowCount() const { return columns ? ends.size() / static_cast<std::size_t>(columns) : 0; }
    std::size_t Start(std::size_t value) const { return value ? ends[value - 1] : 0; }
};

/* How a column of a buffered result compares when sorting. */
struct SortKey {
    int column;   /* 0-based column */
    bool numeric; /* compare as numbers, else as text ignoring letter case */
};

/* True with the table and the ORDER BY columns (brackets removed) when `sql`
   has the form above. */
bool ParseServedQuery(const std::string &sql, std::string &table, std::vector<std::string> &orderBy);

/* Maps the ORDER BY names to columns of `table`; false for an unknown name. */
bool SortKeys(const std::vector<std::string> &orderBy, const RowTable &table, std::vector<SortKey> &keys);

/* The delivery order of `table`'s rows sorted by `keys`: stable, NULL first,
   numbers by value, text without regard to letter case. */
std::vector<std::size_t> SortedOrder(const RowTable &table, const std::vector<SortKey> &keys);
